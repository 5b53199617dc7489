// The desktop window as `velmora` opens it, with a page script of the test's
// (VELMORA_TEST_SCRIPT) and a watch on the window's main loop: a timer every
// 2 ms notes each gap between its runs longer than 4 ms, and at the end the
// gaps go to VELMORA_LOOP_GAPS as JSON lines {"at": ms since the epoch at the
// gap's end, "ms": the gap, "cpuMs": the main thread's processor time in it
// (a gap with little of it is the thread waiting for a core, not working). A thread samples the process's resident memory
// every 2 ms; each change of half a megabyte or more follows as {"at", "rssMb"}.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "native/shell/desktop_window.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Gap {
  double at;
  double ms;
  double cpuMs;
};

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct LoopWatch {
  Clock::time_point last = Clock::now();
  double lastCpu = threadCpuMs();
  std::vector<Gap> gaps;
};

double epochMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

gboolean tick(gpointer data) {
  auto* watch = static_cast<LoopWatch*>(data);
  const Clock::time_point now = Clock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - watch->last).count();
  const double cpu = threadCpuMs();
  if (ms > 4) watch->gaps.push_back({epochMs(), ms, cpu - watch->lastCpu});
  watch->last = now;
  watch->lastCpu = cpu;
  return G_SOURCE_CONTINUE;
}

struct Sample {
  double at;
  double rssMb;
};

double residentMb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
  velmora::shell::prepareEnvironment();
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("no display\n", stderr);
    return 1;
  }
  velmora::shell::DesktopOptions options;
  if (argc > 1) options.file = argv[1];
  if (const char* script = std::getenv("VELMORA_TEST_SCRIPT")) {
    std::ifstream in(script, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    options.testScript = text.str();
  }
  LoopWatch watch;
  g_timeout_add(2, tick, &watch);
  std::vector<Sample> samples;
  std::atomic<bool> done{false};
  std::thread sampler([&] {
    double last = -1;
    while (!done) {
      const double mb = residentMb();
      if (mb > last + 0.5 || mb < last - 0.5) {
        samples.push_back({epochMs(), mb});
        last = mb;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  {
    velmora::shell::DesktopWindow window(options);
    window.run();
  }
  done = true;
  sampler.join();
  if (const char* out = std::getenv("VELMORA_LOOP_GAPS")) {
    std::ofstream file(out);
    file << std::fixed;
    for (const Gap& g : watch.gaps) file << "{\"at\":" << g.at << ",\"ms\":" << g.ms << ",\"cpuMs\":" << g.cpuMs << "}\n";
    for (const Sample& s : samples) file << "{\"at\":" << s.at << ",\"rssMb\":" << s.rssMb << "}\n";
  }
  return 0;
}
