// The bridge's heavy paths: a 20 MB file kept for the page and a write_file
// message of 20 MB as integers, and, under a display (xvfb-run), the
// window's start to its first page script and a 20 MB read_file and
// write_file as the page sees them (medians of the runs).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <vector>

#include "core/base/json.h"
#include "native/shell/blobs.h"
#include "native/shell/file_commands.h"
#include "native/shell/tests/host/run_host.h"
#include "native/shell/wire.h"

namespace fs = std::filesystem;
using namespace velmora;
using namespace velmora::shell;

namespace {

constexpr size_t kBig = 20u << 20;

fs::path bigFile() {
  static const fs::path path = [] {
    fs::path p = fs::temp_directory_path() / ("vm-shell-bench-" + std::to_string(::getpid()) + ".bin");
    std::ofstream out(p, std::ios::binary);
    std::string block(1 << 16, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 7919 % 256);
    for (size_t done = 0; done < kBig; done += block.size()) out << block;
    return p;
  }();
  return path;
}

// The native half of a read_file answer: the file read and kept for the page.
void ReadFileAnswer20MB(benchmark::State& state) {
  BlobStore store(std::chrono::seconds(60));
  for (auto _ : state) {
    Result<Bytes> bytes = readWholeFile(bigFile());
    std::optional<std::string> token = store.put(std::move(*bytes));
    benchmark::DoNotOptimize(store.take(*token));
  }
}
BENCHMARK(ReadFileAnswer20MB)->Unit(benchmark::kMillisecond);

void WriteFileMessage20MB(benchmark::State& state) {
  Result<Bytes> bytes = readWholeFile(bigFile());
  std::string text = R"({"op":"invoke","cmd":"write_file","args":{"path":"/x","bytes":)" + bytesJson(*bytes) + "}}";
  for (auto _ : state) {
    Result<BridgeMessage> m = parseBridgeMessage(text);
    benchmark::DoNotOptimize(m.ok());
  }
}
BENCHMARK(WriteFileMessage20MB)->Unit(benchmark::kMillisecond);

// Starts the host with the page script; the page's report and the wall time
// from the start until the program ended.
std::pair<Json, double> runWindow(const fs::path& dir) {
  const fs::path result = dir / "result.json";
  fs::remove(result);
  Json settings = {{"result", result.string()}, {"mode", "bench"}, {"big", bigFile().string()}};
  std::ofstream(dir / "settings.json") << settings.dump();
  const double startedAt =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto start = std::chrono::steady_clock::now();
  int status = testing::runHost(dir, (dir / "settings.json").string(),
                                std::string(VELMORA_SOURCE_DIR) + "/native/shell/tests/page_script.js", {},
                                std::chrono::seconds(300));
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0 || !fs::exists(result)) return {Json(), -1};
  Json out = Json::parse(testing::readText(result));
  out["startToFirstScriptMs"] = out["firstScriptAt"].get<double>() - startedAt;
  return {out, wall};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Runs the window once per iteration under a display; each counter is the
// median of its runs. `run` answers the named times of one run, or the
// reason it failed.
using WindowRun = std::function<std::map<std::string, double>(const fs::path& dir, std::string& failure)>;
void medianOfWindowRuns(benchmark::State& state, const char* name, const WindowRun& run) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  fs::path dir = fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::map<std::string, std::vector<double>> runs;
  for (auto _ : state) {
    std::string failure;
    auto times = run(dir, failure);
    if (times.empty()) {
      state.SkipWithError(failure.c_str());
      break;
    }
    for (const auto& [counter, ms] : times) runs[counter].push_back(ms);
  }
  for (const auto& [counter, values] : runs) state.counters[counter] = median(values);
  fs::remove_all(dir);
}

// startToFirstScriptMs: from starting the program to the first line of the
// page's script; pageReadFile20MBMs: a read_file of 20 MB as the page sees
// it, from the call to the bytes in its hands; pageWriteFile20MBMs: a
// write_file of those bytes, from the call to its answer.
void WindowStartAndPageRead(benchmark::State& state) {
  medianOfWindowRuns(state, "vm-shell-bench-dir", [](const fs::path& dir, std::string& failure) {
    auto [out, total] = runWindow(dir);
    if (out.is_null() || out.contains("error")) {
      failure = out.is_null() ? "the window did not report" : out["error"].get<std::string>();
      return std::map<std::string, double>{};
    }
    return std::map<std::string, double>{
        {"startToFirstScriptMs", out["startToFirstScriptMs"].get<double>()},
        {"pageReadFile20MBMs", out["readMs"].get<double>()},
        {"pageWriteFile20MBMs", out["writeMs"].get<double>()},
        {"processWallMs", total},
    };
  });
  fs::remove(bigFile().string() + ".copy");
}
BENCHMARK(WindowStartAndPageRead)->Unit(benchmark::kMillisecond)->Iterations(5);

// From starting the desktop (the test host, which runs it as `velmora` does)
// to the editor being usable: "Open/import" enabled and the page drawn after
// it. The parts: the process until it asks for the page (GTK, the web view),
// from there until the page's navigation begins (the web processes
// starting), the page until the interface's script runs (fetched and read)
// and until the interface has rendered, the engine's script
// module and its WebAssembly compiled (both asked for by the page's first
// script, fetched and compiled while the interface loads), the engine ready
// (instantiated and made, from the navigation), and the rest (the
// catalogue, the first drawing). cpuMs: the processor time of the program
// and its web processes over the whole run, to its exit.
std::map<std::string, double> startToUsable(const fs::path& dir) {
  const fs::path result = dir / "usable.json", script = dir / "usable.js";
  fs::remove(result);
  std::ofstream(script) << "const velmoraBenchResult = " << Json(result.string()).dump() << ";\n"
                        << testing::readText(fs::path(VELMORA_SOURCE_DIR) / "native/shell/bench/startup_script.js");
  const auto childCpuMs = [] {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
  };
  const double cpuBefore = childCpuMs();
  const double startedAt =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (testing::runHost(dir, "", script.string(), {}, std::chrono::seconds(120)) != 0 ||
      !fs::exists(result))
    return {};
  const double cpu = childCpuMs() - cpuBefore;
  const Json out = Json::parse(testing::readText(result));
  const Json& marks = out["marks"];
  const auto mark = [&](const char* name) { return marks.value(name, 0.0); };
  const double pageAt = out["timeOrigin"].get<double>(), loadAskedAt = out.value("loadAskedAt", pageAt);
  return {
      {"startToUsableMs", out["usableAt"].get<double>() - startedAt},
      {"processToPageMs", pageAt - startedAt},
      {"processToLoadMs", loadAskedAt - startedAt},
      {"loadToPageMs", pageAt - loadAskedAt},
      {"pageToInterfaceScriptMs", mark("velmora-interface-start")},
      {"pageToInterfaceMs", mark("velmora-ready")},
      {"engineModuleMs", mark("velmora-engine-module") - mark("velmora-engine-start")},
      {"engineWasmMs", mark("velmora-engine-compiled") - mark("velmora-engine-start")},
      {"pageToEngineReadyMs", mark("velmora-engine-ready")},
      {"engineReadyToUsableMs", out["usableMs"].get<double>() - mark("velmora-engine-ready")},
      {"cpuMs", cpu},
  };
}

void StartToUsable(benchmark::State& state) {
  medianOfWindowRuns(state, "vm-shell-bench-usable", [](const fs::path& dir, std::string& failure) {
    auto times = startToUsable(dir);
    if (times.empty()) failure = "the editor did not report";
    return times;
  });
}
BENCHMARK(StartToUsable)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fs::remove(bigFile());
  return 0;
}
