/*
 * Draws a job's progress as one line on standard error and wipes it afterwards. Callers set the
 * text through step and count, while a background thread, started by the first enabled step,
 * redraws it so the seconds keep running. Both sides share the state under one mutex, and
 * drawLocked expects it to be held. finish wipes the line but leaves the thread waiting for the
 * next step; the destructor ends it.
 */
#include "native/cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace velmora::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A job shorter than this shows no line at all, so quick commands never flicker.
constexpr auto kQuietStart = std::chrono::milliseconds(400);
// Both the thread's waiting time and the least gap between redraws caused by count.
constexpr auto kRedraw = std::chrono::milliseconds(250);

// An unset TERM still counts as able to draw; only "dumb" rules it out.
bool terminalDrawsInPlace() {
  if (!::isatty(STDERR_FILENO)) return false;
  const char* term = std::getenv("TERM");
  return !(term && std::strcmp(term, "dumb") == 0);
}

size_t terminalWidth() {
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// `text` cut to `width` letters (UTF-8 sequences counted once).
std::string fitted(const std::string& text, size_t width) {
  // UTF-8 continuation bytes (10xxxxxx) are skipped, so a cut falls before a whole letter: "abécd"
  // at width 3 gives "abé", four bytes.
  size_t letters = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (++letters > width) return text.substr(0, i);
  }
  return text;
}

// A thread redraws the line a few times a second while a step runs, so the
// seconds go on even while the step itself reports nothing (a LilyPond run).
class TerminalProgressLine final : public ProgressLine {
 public:
  // The lock is released before the join, since the thread needs the mutex to wake up and see
  // stopping_.
  ~TerminalProgressLine() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void enable(bool wanted) override {
    std::lock_guard lock(mutex_);
    enabled_ = wanted && terminalDrawsInPlace();
  }

  void step(const std::string& text) override {
    std::unique_lock lock(mutex_);
    if (!enabled_) return;
    // The clock starts with the first step after a finish; a step that follows another directly
    // keeps counting from the earlier start.
    if (!running_) started_ = Clock::now();
    running_ = true;
    step_ = text;
    detail_.clear();
    if (!thread_.joinable()) thread_ = std::thread([this] { redrawWhileRunning(); });
    drawLocked();
    lock.unlock();
    wake_.notify_all();
  }

  void count(size_t done, size_t total, const char* unit) override {
    std::lock_guard lock(mutex_);
    if (!enabled_ || !running_) return;
    detail_ = std::string(unit) + " " + std::to_string(done) + " of " + std::to_string(total);
    // A caller may count very often; the text is kept each time but drawn at most every 250 ms,
    // and the thread shows the latest.
    if (Clock::now() - drawn_ >= kRedraw) drawLocked();
  }

  void finish() override {
    std::lock_guard lock(mutex_);
    running_ = false;
    if (shown_) {
      writeAll("\r\x1b[K");
      shown_ = false;
    }
  }

 private:
  void redrawWhileRunning() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      wake_.wait_for(lock, kRedraw);
      if (running_) drawLocked();
    }
  }

  void drawLocked() {
    const auto now = Clock::now();
    const auto elapsed = now - started_;
    if (elapsed < kQuietStart) return;
    const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count());
    std::string line = "velmora: " + step_ + "\xE2\x80\xA6";
    if (!detail_.empty()) line += " " + detail_;
    line += " (" + std::to_string(seconds) + " s)";
    // One column is left free so the line does not reach the edge and wrap, which "\r" could not
    // undo.
    line = fitted(line, terminalWidth() - 1);
    drawn_ = now;
    if (shown_ && line == lastLine_) return;
    // The erase after the text removes what is left of a longer earlier line.
    writeAll("\r" + line + "\x1b[K");
    lastLine_ = std::move(line);
    shown_ = true;
  }

  static void writeAll(const std::string& text) {
    // write may take part of the text, so it goes on from there; an error drops the rest, as
    // progress is not worth failing a job for.
    for (size_t done = 0; done < text.size();) {
      ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool enabled_ = false, running_ = false, shown_ = false, stopping_ = false;
  std::string step_, detail_, lastLine_;
  Clock::time_point started_{}, drawn_{};
};

}  // namespace

ProgressLine& progressLine() {
  static TerminalProgressLine line;
  return line;
}

}  // namespace velmora::cli
