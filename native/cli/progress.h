#pragma once
// The progress line of a long job (a LilyPond run, an import of a big score,
// a PDF of hundreds of pages): one line on standard error, rewritten in
// place, that tells the step, how far it has come and the seconds so far.
// It is shown only when standard error is a terminal, the job has taken more
// than a moment, and --quiet was not given; it is wiped before anything else
// is printed, so output and messages read as if it had never been there.
#include <cstddef>
#include <string>

namespace velmora::cli {

class ProgressLine {
 public:
  virtual ~ProgressLine() = default;
  // Off by default; on only where standard error is a terminal that draws a
  // line in place (not TERM=dumb).
  virtual void enable(bool wanted) = 0;
  // A new step: "importing song.ly with LilyPond".
  virtual void step(const std::string& text) = 0;
  // How far the step has come: "page 12 of 340".
  virtual void count(size_t done, size_t total, const char* unit) = 0;
  // Wipes the line; the next step shows it again.
  virtual void finish() = 0;
};

// The program's one progress line.
ProgressLine& progressLine();

// While one lives, its step is shown; the line is wiped when it goes.
class ProgressStep {
 public:
  explicit ProgressStep(const std::string& text) { progressLine().step(text); }
  ~ProgressStep() { progressLine().finish(); }
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;
};

}  // namespace velmora::cli
