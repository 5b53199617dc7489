// Reading a 10 MB MusicXML score and making a project of it, from plain text
// and from the same score compressed as .mxl. The score is written the way
// notation programs export: four parts, a piano on two staves with chords,
// ties, slurs, dynamics and hairpins, and the layout attributes that a
// reader has to skip.
#include <benchmark/benchmark.h>

#include <string>

#include "core/import/musicxml/musicxml_reader.h"
#include "core/import/xml/xml.h"
#include "core/model/document/create_project.h"
#include "core/model/instrument/catalogue.h"
#include "core/zip/zip.h"

namespace velmora {
namespace {

// Indexed by degree modulo 7, with degree 0 as C.
const char* kSteps[] = {"C", "D", "E", "F", "G", "A", "B"};

// Writes a note element and leaves it open: each call must be followed by notations(), which adds
// the closing tag. The text in inner is raw markup placed right after the duration.
std::string pitched(int degree, int octave, int duration, const char* type, int staff, int voice, const std::string& inner,
                    bool chord = false) {
  std::string s = "      <note default-x=\"" + std::to_string(80 + degree * 7) + "\" default-y=\"-20.00\">\n";
  // A chord note shares the onset of the note before it and does not move the time position
  // forward, so the first note of a chord has to be written without this mark.
  if (chord) s += "        <chord/>\n";
  // Degrees count on past the octave: degree 9 from octave 4 gives step index 2, an E, in octave 4
  // + 9 / 7 = 5.
  s += "        <pitch>\n          <step>" + std::string(kSteps[degree % 7]) + "</step>\n";
  // Degrees 3 and 10 become F sharp, against the one flat of the key signature, so the score
  // contains altered notes.
  if (degree % 7 == 3) s += "          <alter>1</alter>\n";
  s += "          <octave>" + std::to_string(octave + degree / 7) + "</octave>\n        </pitch>\n";
  s += "        <duration>" + std::to_string(duration) + "</duration>\n";
  s += inner;
  s += "        <voice>" + std::to_string(voice) + "</voice>\n        <type>" + type + "</type>\n";
  s += "        <stem>up</stem>\n        <staff>" + std::to_string(staff) + "</staff>\n";
  return s;
}

// Closes the note that pitched() opened. With nothing inside, the notations element is left out
// altogether.
std::string notations(const std::string& inside) {
  return inside.empty() ? "      </note>\n" : "        <notations>\n" + inside + "        </notations>\n      </note>\n";
}

// The sound value is the same for every mark; the marks differ in their element name alone.
std::string dynamic(const char* mark, int staff) {
  return std::string("      <direction placement=\"below\">\n        <direction-type>\n          <dynamics default-x=\"6.58\" "
                     "default-y=\"-80.00\"><") +
         mark + "/></dynamics>\n        </direction-type>\n        <staff>" + std::to_string(staff) +
         "</staff>\n        <sound dynamics=\"88.89\"/>\n      </direction>\n";
}

// The fixed number 1 is what pairs a stop with the wedge opened earlier, so two wedges must not
// overlap.
std::string wedge(const char* type) {
  return std::string("      <direction placement=\"below\">\n        <direction-type>\n          <wedge type=\"") + type +
         "\" number=\"1\" default-y=\"-75.00\"/>\n        </direction-type>\n        <staff>1</staff>\n      </direction>\n";
}

// Four divisions to a quarter make an eighth 2, a half 8 and a 4/4 bar 16, the durations the
// measure functions write. Just the first measure of a part carries this; later ones inherit it.
std::string attributes(int staves, bool first) {
  if (!first) return "";
  std::string s = "      <attributes>\n        <divisions>4</divisions>\n        <key>\n          <fifths>-1</fifths>\n"
                  "        </key>\n        <time>\n          <beats>4</beats>\n          <beat-type>4</beat-type>\n        </time>\n";
  if (staves == 2) s += "        <staves>2</staves>\n";
  return s + "      </attributes>\n";
}

// Piano: eighth notes under slurs on staff 1, three-note chords tied over
// the bar on staff 2.
std::string pianoMeasure(int bar) {
  std::string s = attributes(2, bar == 0);
  static const char* levels[] = {"p", "mf", "f", "pp"};
  // The marks change every four bars: p in bar 0, mf in bar 4, f in bar 8, pp in bar 12, then p
  // again. The crescendo opens at the start of the following bar and is stopped at the end of the
  // one after.
  if (bar % 4 == 0) s += dynamic(levels[(bar / 4) % 4], 1);
  if (bar % 4 == 1) s += wedge("crescendo");
  for (int i = 0; i < 8; ++i) {
    int degree = (bar * 3 + i) % 12;
    std::string inner = i == 0 ? "          <slur type=\"start\" number=\"1\"/>\n" : i == 7 ? "          <slur type=\"stop\" number=\"1\"/>\n" : "";
    s += pitched(degree, 4, 2, "eighth", 1, 1, "        <beam number=\"1\">continue</beam>\n") + notations(inner);
  }
  if (bar % 4 == 2) s += wedge("stop");
  // Eight eighths of 2 divisions have moved the position to the end of the bar. Going back 16 lets
  // staff 2 start at the beginning of the same bar.
  s += "      <backup>\n        <duration>16</duration>\n      </backup>\n";
  for (int half = 0; half < 2; ++half) {
    // The second half note is tied into the first one of the next bar. Bar 0 has nothing before
    // it, so it gets no stop.
    bool tieStart = half == 1, tieStop = half == 0 && bar > 0;
    std::string ties = std::string(tieStop ? "        <tie type=\"stop\"/>\n" : "") + (tieStart ? "        <tie type=\"start\"/>\n" : "");
    std::string tied = std::string(tieStop ? "          <tied type=\"stop\"/>\n" : "") + (tieStart ? "          <tied type=\"start\"/>\n" : "");
    // Degrees 0, 2 and 4 give the same C, E, G in every half, so the ties join equal pitches. The
    // notes after the first are marked as chord notes.
    for (int k = 0; k < 3; ++k) s += pitched(k * 2, 3, 8, "half", 2, 5, ties, k > 0) + notations(tied);
  }
  return s;
}

// Strings: quarter notes, every other pair tied.
std::string melodyMeasure(int bar, int part) {
  std::string s = attributes(1, bar == 0);
  if (bar % 8 == 0) s += dynamic(bar % 16 == 0 ? "mp" : "f", 1);
  for (int i = 0; i < 4; ++i) {
    int degree = (bar + i * (part + 1)) % 10;
    bool start = i == 0, stop = i == 1;
    std::string ties = std::string(start ? "        <tie type=\"start\"/>\n" : "") + (stop ? "        <tie type=\"stop\"/>\n" : "");
    std::string tied = std::string(start ? "          <tied type=\"start\"/>\n" : "") + (stop ? "          <tied type=\"stop\"/>\n" : "");
    // A tie needs equal pitches, so the second quarter drops its own degree for that of the first.
    // In bar 5 of part 1 the degrees are 5, 5, 9, 1 instead of 5, 7, 9, 1.
    if (stop) degree = bar % 10;
    if (start) degree = bar % 10;
    s += pitched(degree, 3 + part, 4, "quarter", 1, 1, ties) + notations(tied + (i == 3 ? "          <articulations>\n            <staccato/>\n          </articulations>\n" : ""));
  }
  return s;
}

std::string generatedScore(size_t targetBytes) {
  const char* names[] = {"Piano", "Violin", "Viola", "Violoncello"};
  size_t perBar = 0;
  // Bar 5 serves as a sample of the average bar, and 60 bytes stand for the measure tags around
  // it. The final size is therefore close to the target, not equal to it.
  for (int p = 0; p < 4; ++p) perBar += (p == 0 ? pianoMeasure(5) : melodyMeasure(5, p)).size() + 60;
  // The added bar rounds up and ensures at least one bar for a small target.
  int bars = static_cast<int>(targetBytes / perBar) + 1;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                  "\"http://www.musicxml.org/dtds/partwise.dtd\">\n<score-partwise version=\"3.1\">\n"
                  "  <work>\n    <work-title>Generated</work-title>\n  </work>\n  <part-list>\n";
  for (int p = 0; p < 4; ++p)
    s += "    <score-part id=\"P" + std::to_string(p + 1) + "\">\n      <part-name>" + names[p] + "</part-name>\n    </score-part>\n";
  s += "  </part-list>\n";
  // In a partwise score each part runs through all its bars before the next part begins.
  for (int p = 0; p < 4; ++p) {
    s += "  <part id=\"P" + std::to_string(p + 1) + "\">\n";
    for (int bar = 0; bar < bars; ++bar) {
      s += "    <measure number=\"" + std::to_string(bar + 1) + "\" width=\"250.00\">\n";
      s += p == 0 ? pianoMeasure(bar) : melodyMeasure(bar, p);
      s += "    </measure>\n";
    }
    s += "  </part>\n";
  }
  return s + "</score-partwise>\n";
}

// Built at the first call and shared by the benchmarks. They call it before their loops, so
// generating the text is not timed.
const std::string& scoreText() {
  static const std::string text = generatedScore(10u << 20);
  return text;
}

const Bytes& scoreMxl() {
  static const Bytes mxl = [] {
    const std::string& text = scoreText();
    // An .mxl reader finds the score through this file, so full-path must match the name of the
    // second zip entry.
    std::string container =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container>\n  <rootfiles>\n    <rootfile full-path=\"score.xml\"/>\n"
        "  </rootfiles>\n</container>\n";
    return writeZip({{"META-INF/container.xml", Bytes(container.begin(), container.end())},
                     {"score.xml", Bytes(text.begin(), text.end())}});
  }();
  return mxl;
}

// Reads the score with `read` and makes a project of it, every iteration.
template <class Read>
void readToProject(benchmark::State& state, Read read) {
  InstrumentPtr instrument = defaultInstrument();
  for (auto _ : state) {
    auto score = read();
    if (!score) {
      state.SkipWithError(score.failure().message.c_str());
      // SkipWithError does not leave the loop by itself, and the score must not be dereferenced
      // after a failure.
      break;
    }
    Project project = createProject(*score, instrument, "Generated");
    benchmark::DoNotOptimize(project.notes.data());
    // Set inside the loop because the project ends with the iteration; each pass overwrites the
    // same number.
    state.counters["notes"] = static_cast<double>(project.notes.size());
  }
}

void ReadMusicXmlToProject(benchmark::State& state) {
  const std::string& text = scoreText();
  readToProject(state, [&] { return readMusicXml(text); });
  state.counters["MB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(ReadMusicXmlToProject)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// What the import of a .musicxml file does: decode the bytes, then read.
void DecodeAndReadMusicXmlToProject(benchmark::State& state) {
  const std::string& text = scoreText();
  // Copied before the loop, so that decoding is timed but not this conversion.
  Bytes bytes(text.begin(), text.end());
  readToProject(state, [&] { return readMusicXml(decodeUtf8(bytes)); });
}
BENCHMARK(DecodeAndReadMusicXmlToProject)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

void ReadMxlToProject(benchmark::State& state) {
  const Bytes& mxl = scoreMxl();
  readToProject(state, [&] { return readMxl(mxl); });
  // This is the compressed size, whereas the plain text benchmark reports the size of the text.
  state.counters["MB"] = static_cast<double>(mxl.size()) / (1 << 20);
}
BENCHMARK(ReadMxlToProject)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The parts on their own, to see where the time goes.
void ParseXmlOnly(benchmark::State& state) {
  const std::string& text = scoreText();
  for (auto _ : state) {
    auto root = parseXml(text);
    benchmark::DoNotOptimize(root.ok());
  }
}
BENCHMARK(ParseXmlOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void DecodeUtf8Only(benchmark::State& state) {
  const std::string& text = scoreText();
  Bytes bytes(text.begin(), text.end());
  for (auto _ : state) benchmark::DoNotOptimize(decodeUtf8(bytes).size());
}
BENCHMARK(DecodeUtf8Only)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same call as in ReadMusicXmlToProject without createProject, so the difference between the
// two shows the cost of making the project.
void ReadOnly(benchmark::State& state) {
  const std::string& text = scoreText();
  for (auto _ : state) benchmark::DoNotOptimize(readMusicXml(text).ok());
}
BENCHMARK(ReadOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Unpacks the archive without reading the XML in it.
void InflateOnly(benchmark::State& state) {
  const Bytes& mxl = scoreMxl();
  for (auto _ : state) {
    auto entries = readZip(mxl);
    benchmark::DoNotOptimize(entries.ok());
  }
}
BENCHMARK(InflateOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
