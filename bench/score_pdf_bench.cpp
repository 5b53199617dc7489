// The score's PDF: the time of the vector file by page count, and the memory
// a long score's PDF takes while it is written (the high-water mark of the
// process, reset once the notation is built), as vector pages and as picture
// pages. Figures to report, not a test.
//   build/bench/score_pdf_bench                      (Google Benchmark: vector PDF time by pages)
//   build/bench/score_pdf_bench --memory 700 [--images]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "core/notation/tests/notation_fixture.h"
#include "core/score_pdf/vector_pdf.h"
#include "native/pdf_export/pdf_export.h"

namespace velmora {
namespace {

// Eighths over quarters, bar after bar, with a note of every step.
Notation longScore(int bars) {
  std::vector<NotationNote> notes;
  int id = 1;
  for (int b = 0; b < bars; ++b)
    for (int e = 0; e < 8; ++e) {
      Tick t = (b * 8 + e) * 480;
      notes.push_back(testing::staffNote(id++, t, 480, {72 + (b + e) % 9}));
      if (e % 2 == 0) notes.push_back(testing::staffNote(id++, t, 960, {45 + (b * 3 + e) % 7}, 'L'));
    }
  return buildNotation(testing::staffInput(std::move(notes)));
}

ScoreTexts texts() {
  ScoreTexts t;
  t.title = "Long Study";
  t.composer = "Velmora";
  t.tempo.words = "Allegro";
  t.tempo.bpm = 120;
  return t;
}

// A notation of about `pages` pages.
Notation ofPages(int pages) {
  int bars = pages * 20;
  Notation n = longScore(bars);
  size_t got = layoutScore(n, texts()).pages.size();
  return longScore(static_cast<int>(bars * static_cast<double>(pages) / static_cast<double>(got)) + 1);
}

void BM_VectorPdf(benchmark::State& state) {
  Notation n = ofPages(static_cast<int>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = vectorPdf(n, texts());
    bytes = pdf->size();
    benchmark::DoNotOptimize(pdf);
  }
  state.counters["pages"] = static_cast<double>(layoutScore(n, texts()).pages.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_VectorPdf)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int memory(int pages, bool images) {
  Notation n = ofPages(pages);
  ScoreTexts t = texts();
  size_t count = layoutScore(n, t).pages.size();
  resetPeak();
  long before = statusKb("VmRSS:");
  auto pdf = render::scorePdf(n, t, render::PdfOptions{Paper::A4, images});
  if (!pdf) {
    std::fprintf(stderr, "%s\n", pdf.failure().message.c_str());
    return 1;
  }
  long peak = statusKb("VmHWM:");
  std::printf("%s: %zu pages, %zu bytes; resident before %.1f MB, peak while writing %.1f MB (+%.1f MB)\n",
              images ? "picture pages" : "vector pages", count, pdf->size(), before / 1024.0, peak / 1024.0,
              (peak - before) / 1024.0);
  return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--memory") == 0)
    return velmora::memory(std::atoi(argv[2]), argc >= 4 && std::strcmp(argv[3], "--images") == 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
