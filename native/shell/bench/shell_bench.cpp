// The bridge's heavy paths: a 20 MB read_file answer and write_file message,
// and, under a display (xvfb-run), the window's start to its first page
// script and a 20 MB read_file as the page sees it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "native/shell/file_commands.h"
#include "native/shell/wire.h"

extern char** environ;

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

void ReadFileAnswer20MB(benchmark::State& state) {
  for (auto _ : state) {
    Result<Bytes> bytes = readWholeFile(bigFile());
    std::string answer = okAnswer(bytesJson(*bytes));
    benchmark::DoNotOptimize(answer.data());
  }
}
BENCHMARK(ReadFileAnswer20MB)->Unit(benchmark::kMillisecond);

void EncodeOnly20MB(benchmark::State& state) {
  Result<Bytes> bytes = readWholeFile(bigFile());
  for (auto _ : state) {
    std::string text = bytesJson(*bytes);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(EncodeOnly20MB)->Unit(benchmark::kMillisecond);

void WriteFileMessage20MB(benchmark::State& state) {
  Result<Bytes> bytes = readWholeFile(bigFile());
  std::string text = R"({"op":"invoke","cmd":"write_file","args":{"path":"/x","bytes":)" + bytesJson(*bytes) + "}}";
  for (auto _ : state) {
    Result<BridgeMessage> m = parseBridgeMessage(text);
    benchmark::DoNotOptimize(m.ok());
  }
}
BENCHMARK(WriteFileMessage20MB)->Unit(benchmark::kMillisecond);

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Starts the host with the page script; the page's report and the wall time
// from the start until the report exists.
std::pair<Json, double> runWindow(const fs::path& dir) {
  const fs::path result = dir / "result.json";
  fs::remove(result);
  Json settings = {{"result", result.string()}, {"mode", "bench"}, {"big", bigFile().string()}};
  std::ofstream(dir / "settings.json") << settings.dump();
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back("VELMORA_TEST_SCRIPT=" + std::string(VELMORA_SOURCE_DIR) + "/native/shell/tests/page_script.js");
  env.push_back("XDG_DATA_HOME=" + (dir / "data").string());
  env.push_back("XDG_CACHE_HOME=" + (dir / "cache").string());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = VELMORA_SHELL_HOST, file = (dir / "settings.json").string();
  char* argv[] = {program.data(), file.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return {Json(), -1};
  int status = 0;
  ::waitpid(pid, &status, 0);
  double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (!fs::exists(result)) return {Json(), -1};
  return {Json::parse(readText(result)), wall};
}

// firstScriptMs: from the process start to the page script's first line
// (the page's clock starts at navigation, which follows the window's start).
void WindowStartAndPageRead(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no display: run under xvfb-run");
    return;
  }
  fs::path dir = fs::temp_directory_path() / ("vm-shell-bench-dir-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  double firstScript = 0, read = 0, wall = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto [out, total] = runWindow(dir);
    if (out.is_null()) {
      state.SkipWithError("the window did not report");
      break;
    }
    (void)start;
    firstScript = out["firstScriptMs"].get<double>();
    read = out["readMs"].get<double>();
    state.counters["postMs"] = out["postMs"].get<double>();
    state.counters["parseMs"] = out["parseMs"].get<double>();
    wall = total;
  }
  state.counters["pageFirstScriptMs"] = firstScript;
  state.counters["pageReadFile20MBMs"] = read;
  state.counters["processWallMs"] = wall;
  fs::remove_all(dir);
}
BENCHMARK(WindowStartAndPageRead)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  fs::remove(bigFile());
  return 0;
}
