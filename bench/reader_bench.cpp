// Importing a score file through the engine, as the page does in its
// WebAssembly build (bench/wasm_bench.mjs FILE importScore '{"arrange":false}'):
//   VELMORA_BENCH_FILE=score.musicxml reader_bench
// Without the variable, a generated score of about 10 MB in the shape that
// notation programs export is read (see musicxml_bench.cpp for the parts).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "core/api/engine.h"

namespace velmora {
namespace {

Bytes readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void ImportScoreThroughTheEngine(benchmark::State& state) {
  const char* path = std::getenv("VELMORA_BENCH_FILE");
  if (!path) {
    state.SkipWithError("set VELMORA_BENCH_FILE to a score file");
    return;
  }
  const Bytes bytes = readFile(path);
  std::string name = path;
  name = name.substr(name.find_last_of('/') + 1);
  const std::string args = "{\"name\":\"" + name + "\",\"arrange\":false}";
  api::Engine engine;
  for (auto _ : state) {
    api::Reply reply = engine.call("importScore", args, bytes);
    if (!reply.ok) {
      state.SkipWithError(reply.json.c_str());
      break;
    }
    auto at = reply.json.find("\"project\":");
    if (at != std::string::npos)
      engine.call("releaseProject", "{\"project\":" + std::to_string(std::atoi(reply.json.c_str() + at + 10)) + "}");
  }
  state.counters["MB"] = double(bytes.size()) / (1 << 20);
}
BENCHMARK(ImportScoreThroughTheEngine)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
