// velmora info FILE [--instrument ID] [--left-system S] [--json]
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text.h"
#include "core/model/document/timebase.h"
#include "core/model/instrument/catalogue.h"
#include "native/cli/cli.h"
#include "native/cli/load.h"
#include "native/cli/terminal_text.h"

namespace velmora::cli {

namespace {

// Names the major key for a signature. Only the number of fifths comes in, so a minor key is shown
// under its relative major: A minor, with 0, reads "C major (no sharps or flats)".
std::string keyName(int fifths) {
  static const char* kMajor[] = {"C♭", "G♭", "D♭", "A♭", "E♭", "B♭", "F", "C", "G", "D", "A", "E", "B", "F♯", "C♯"};
  // Keeps the index fifths + 7 within the fifteen names. -3 gives index 4, "E♭", and the text "3
  // flats"; 8 would lie past the end and prints as "8 fifths".
  if (fifths < -7 || fifths > 7) return std::to_string(fifths) + " fifths";
  std::string accidentals = fifths == 0 ? "no sharps or flats"
                            : fifths > 0 ? std::to_string(fifths) + (fifths == 1 ? " sharp" : " sharps")
                                         : std::to_string(-fifths) + (fifths == -1 ? " flat" : " flats");
  return std::string(kMajor[fifths + 7]) + " major (" + accidentals + ")";
}

// A name as one line: runs of white space (line breaks in "1\n2") become one space.
std::string oneLine(const std::string& name) {
  // A space is added only after some text and never twice in a row, so leading white space
  // disappears and at most one space is left to trim at the end. A name of nothing but white space
  // becomes empty.
  std::string out;
  for (char c : name) {
    // Only ASCII white space is matched, so the bytes of multi-byte UTF-8 characters pass through
    // unchanged.
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (!space)
      out += c;
    else if (!out.empty() && out.back() != ' ')
      out += ' ';
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Zero takes the plural: "0 errors".
std::string counted(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// "none", or "2 errors, 3 warnings (hand-stretch 3, no-finger 2)", most frequent first.
std::string issuesLine(const Json& issues) {
  const int errors = issues["errors"].get<int>(), warnings = issues["warnings"].get<int>();
  if (errors + warnings == 0) return "none";
  std::vector<std::pair<int, std::string>> codes;
  // The counts are stored negated so that a plain ascending sort puts the most frequent first and
  // equal counts in order of their code. Counts of 2 and 3 become -2 and -3, and -3 sorts first;
  // the sign is turned back when the text is built.
  for (const auto& [code, n] : issues["byCode"].items()) codes.emplace_back(-n.get<int>(), code);
  std::sort(codes.begin(), codes.end());
  std::string text = counted(errors, "error", "errors") + ", " + counted(warnings, "warning", "warnings") + " (";
  for (size_t i = 0; i < codes.size(); ++i)
    text += (i ? ", " : "") + terminalText(codes[i].second) + " " + std::to_string(-codes[i].first);
  return text + ")";
}

// "32 bars", or with a pickup "32 bars and a pickup": the full bars as printed
// music numbers them (the pickup is bar 0), a last bar left short counted whole.
std::string lengthInBars(const Project& p, Tick end) {
  // The end is the tick after the music, so the tick before it is looked up; otherwise a piece
  // ending on a bar line would count one bar too many. With bars of 1920 ticks, an end at 7680
  // looks up 7679 and gives bar 4. An empty score looks up tick 0.
  const int64_t last = printedBarBeat(end > 0 ? end - 1 : 0, p.timeBase).bar;
  if (firstPrintedBar(p.timeBase) == 1) return counted(static_cast<int>(last), "bar", "bars");
  return counted(static_cast<int>(last), "bar", "bars") + " and a pickup";
}

// Counts, sources and the length come from the summary s, while tempo, metre and key changes are
// read from the project itself. Both must describe the same project.
void printHuman(const Project& p, const Json& s) {
  // The first beat is left unsaid: a change there reads "bar 5", one later in the bar "bar 5 beat
  // 3".
  auto at = [&](Tick t) {
    BarBeat bb = printedBarBeat(t, p.timeBase);
    return "bar " + std::to_string(bb.bar) + (bb.beat > 1 ? " beat " + std::to_string(bb.beat) : "");
  };
  // Texts of the file go to the terminal with their control characters replaced.
  std::printf("Title:       %s\n", terminalText(oneLine(s["title"].get<std::string>())).c_str());
  // Subtitle, composer and tempo mark have no line at all when the score lacks them.
  if (p.meta.subtitle) std::printf("Subtitle:    %s\n", terminalText(*p.meta.subtitle).c_str());
  if (p.meta.composer) std::printf("Composer:    %s\n", terminalText(*p.meta.composer).c_str());
  if (p.meta.tempoMark) std::printf("Tempo mark:  %s\n", terminalText(*p.meta.tempoMark).c_str());
  std::printf("Instrument:  %s\n", p.instrument ? localizedName(p.instrument->name, "en").c_str() : "-");
  std::string tempo;
  // At most eight changes are written out, to keep the line readable. One at tick 0 has no "from",
  // as it holds from the start.
  for (size_t i = 0; i < p.timeBase.tempo.size() && i < 8; ++i)
    tempo += (i ? ", " : "") + formatNumber(std::round(p.timeBase.tempo[i].bpm * 100) / 100) + " bpm" +
             (p.timeBase.tempo[i].tick ? " from " + at(p.timeBase.tempo[i].tick) : "");
  // The number in brackets is the total, including the changes already listed.
  if (p.timeBase.tempo.size() > 8) tempo += ", … (" + std::to_string(p.timeBase.tempo.size()) + " changes)";
  std::printf("Tempo:       %s\n", tempo.c_str());
  std::string metre;
  for (size_t i = 0; i < p.timeBase.metres.size() && i < 8; ++i)
    metre += (i ? ", " : "") + std::to_string(p.timeBase.metres[i].num) + "/" + std::to_string(p.timeBase.metres[i].den) +
             (p.timeBase.metres[i].tick ? " from " + at(p.timeBase.metres[i].tick) : "");
  if (p.timeBase.metres.size() > 8) metre += ", …";
  std::printf("Metre:       %s\n", metre.c_str());
  // The list of keys is optional and is dereferenced only after this test.
  if (p.timeBase.hasKeys()) {
    std::string keys;
    for (size_t i = 0; i < p.timeBase.keys->size() && i < 8; ++i)
      keys += (i ? ", " : "") + keyName((*p.timeBase.keys)[i].fifths) +
              ((*p.timeBase.keys)[i].tick ? " from " + at((*p.timeBase.keys)[i].tick) : "");
    std::printf("Key:         %s\n", keys.c_str());
  }
  Tick end = s["lengthTicks"].get<Tick>();
  // The length in seconds has to go through the tempo map, since one tempo would be wrong for a
  // score that changes it.
  TempoMap map(p.timeBase);
  double secs = map.tickToSeconds(static_cast<double>(end));
  // Fractions of a second are dropped: 125.9 seconds prints as 2:05.
  std::printf("Length:      %s, %d:%02d\n", lengthInBars(p, end).c_str(), static_cast<int>(secs) / 60, static_cast<int>(secs) % 60);
  const size_t hints = s["hints"].get<size_t>();
  std::printf("Notes:       %zu played%s\n", s["notes"].get<size_t>(),
              hints ? (", and " + std::to_string(hints) + " bracketed hints").c_str() : "");
  const Json& hands = s["hands"];
  std::string handText = std::to_string(hands["R"].get<int>()) + " right, " + std::to_string(hands["L"].get<int>()) + " left";
  // Notes without a hand are mentioned only when there are some.
  if (int none = hands["none"].get<int>()) handText += ", " + std::to_string(none) + " without a hand";
  std::printf("Hands:       %s\n", handText.c_str());
  std::printf("Issues:      %s\n", issuesLine(s["issues"]).c_str());
  std::printf("Sources:\n");
  for (const auto& src : s["sources"]) {
    // A source without a lowest pitch shows "-", and its highest pitch is then not read.
    std::string range = src["lowest"].is_null()
                            ? "-"
                            : pitchName(src["lowest"].get<int>()) + "–" + pitchName(src["highest"].get<int>());
    // oneLine has to run first: it turns line breaks into spaces before terminalText would replace
    // them as control characters.
    std::string name = terminalText(oneLine(src["name"].get<std::string>()));
    std::printf("  %-20s %-24s %6d notes  %s\n", terminalText(src["key"].get<std::string>()).c_str(),
                name.empty() ? "(unnamed)" : name.c_str(), src["notes"].get<int>(), range.c_str());
  }
}

}  // namespace

// Issues are only reported here: the result is kOk even when the arrangement has errors, unlike
// arrange and check.
int cmdInfo(const Args& args) {
  // What the file holds and how the arrangement came out (hands, issues).
  OpenedInput input = openInput(args, "info");
  if (!input.project) return input.exitCode;
  const auto& project = input.project;
  Json summary = api::projectSummary(*project);
  if (args.has("--json")) {
    std::printf("%s\n", summary.dump(2).c_str());
  } else {
    printHuman(*project, summary);
  }
  return kOk;
}

}  // namespace velmora::cli
