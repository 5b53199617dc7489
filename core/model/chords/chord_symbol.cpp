/*
 * Reads chord symbols such as "Am7/G" into root, quality, extensions, alterations and bass, and
 * turns them back into text or sets of pitch classes. parseChordSymbol normalises the text, takes
 * the root, cuts off a slash bass and hands the rest to parseKind. chordIntervals builds the notes
 * from the result, and chordSymbolOfNotes goes the other way by parsing candidate kinds and
 * comparing their intervals. The list made by chordSymbolsOfLabels is sorted with one symbol per
 * tick, which the search in symbolIndexAt relies on.
 */
#include "core/model/chords/chord_symbol.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"

namespace velmora {

namespace {

// Intervals are semitones above the root. The name must match the strings parseKind assigns,
// because chordIntervals falls back to a major triad for a name it cannot find.
struct Quality {
  const char* name;
  std::vector<int> intervals;
  const char* suffix;  // as written in the kind text
};

const std::vector<Quality>& qualities() {
  static const std::vector<Quality> table = {
      {"major", {0, 4, 7}, ""},
      {"minor", {0, 3, 7}, "m"},
      {"augmented", {0, 4, 8}, "+"},
      {"diminished", {0, 3, 6}, "dim"},
      {"dominant", {0, 4, 7, 10}, "7"},
      {"major-seventh", {0, 4, 7, 11}, "maj7"},
      {"minor-seventh", {0, 3, 7, 10}, "m7"},
      {"diminished-seventh", {0, 3, 6, 9}, "dim7"},
      {"half-diminished", {0, 3, 6, 10}, "m7b5"},
      {"augmented-seventh", {0, 4, 8, 10}, "+7"},
      {"minor-major", {0, 3, 7, 11}, "m(maj7)"},
      {"suspended-second", {0, 2, 7}, "sus2"},
      {"suspended-fourth", {0, 5, 7}, "sus4"},
      {"power", {0, 7}, "5"},
  };
  return table;
}

const Quality* qualityNamed(std::string_view name) {
  for (const Quality& q : qualities())
    if (name == q.name) return &q;
  return nullptr;
}

// Works by exclusion: a quality not listed here counts as having a seventh, so a new one without a
// seventh must be added.
bool hasSeventh(std::string_view quality) {
  return quality != "major" && quality != "minor" && quality != "augmented" && quality != "diminished" &&
         quality != "suspended-second" && quality != "suspended-fourth" && quality != "power";
}

// Alterations and added notes: the written token, what it is stored as, and
// its effect on the intervals (removed first, then added).
struct Alteration {
  const char* token;
  const char* stored;
  std::vector<int> removes;
  std::vector<int> adds;
};

// parseKind takes the first token that fits, so "sus4" and "sus2" must stand before "sus", which
// would otherwise leave the digit behind. Rows with the same stored form must have the same
// effect, since alterationStored returns the first of them.
const std::vector<Alteration>& alterations() {
  static const std::vector<Alteration> table = {
      {"b5", "b5", {7}, {6}},       {"-5", "b5", {7}, {6}},       {"#5", "#5", {7}, {8}},
      {"+5", "#5", {7}, {8}},       {"b9", "b9", {2}, {1}},       {"-9", "b9", {2}, {1}},
      {"#9", "#9", {2}, {3}},       {"+9", "#9", {2}, {3}},       {"#11", "#11", {5}, {6}},
      {"+11", "#11", {5}, {6}},     {"b13", "b13", {9}, {8}},     {"-13", "b13", {9}, {8}},
      {"add9", "add9", {}, {2}},    {"add2", "add9", {}, {2}},    {"add11", "add11", {}, {5}},
      {"add4", "add11", {}, {5}},   {"add13", "add13", {}, {9}},  {"add6", "add13", {}, {9}},
      {"sus4", "sus4", {3, 4}, {5}}, {"sus2", "sus2", {3, 4}, {2}}, {"sus", "sus4", {3, 4}, {5}},
      {"no3", "no3", {3, 4}, {}},   {"omit3", "no3", {3, 4}, {}}, {"no5", "no5", {7}, {}},
      {"omit5", "no5", {7}, {}},    {"alt", "alt", {2, 7}, {1, 3, 8}},
  };
  return table;
}

const Alteration* alterationStored(std::string_view stored) {
  for (const Alteration& a : alterations())
    if (stored == a.stored) return &a;
  return nullptr;
}

// The view moves on only when the token matches, which lets callers chain attempts with || and
// leave the text untouched when one fails.
bool eat(std::string_view& s, std::string_view token) {
  if (!s.starts_with(token)) return false;
  s.remove_prefix(token.size());
  return true;
}

// A note name at the front: letter and accidentals; its pitch class and spelling.
std::optional<std::pair<int, std::string>> eatNoteName(std::string_view& s) {
  static constexpr std::array<int, 7> kLetters = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return std::nullopt;
  int pc = kLetters[s[0] - 'A'];
  std::string name(1, s[0]);
  s.remove_prefix(1);
  // At most two accidentals belong to the name; a third is left for the caller to deal with.
  for (int i = 0; i < 2 && !s.empty(); ++i) {
    if (s[0] == '#') ++pc;
    else if (s[0] == 'b') --pc;
    else break;
    name += s[0];
    s.remove_prefix(1);
  }
  // The inner remainder can be negative: Cb gives -1 and becomes 11, while B# gives 12 and becomes
  // 0.
  return std::make_pair(((pc % 12) + 12) % 12, name);
}

// One spelling for the signs of every source: ♯ ♭ Δ ø ° and the minus sign,
// without spaces, brackets or commas.
std::string normalised(std::string_view text) {
  // The first match wins, so a sign with its digit must stand before the bare sign. Otherwise "Δ7"
  // would turn into "maj77".
  static const std::pair<const char*, const char*> kSigns[] = {
      {"♯", "#"},        {"♭", "b"},        {"Δ7", "maj7"}, {"Δ9", "maj9"}, {"Δ", "maj7"},
      {"∆7", "maj7"},     {"∆", "maj7"},     {"ø7", "m7b5"}, {"ø", "m7b5"},  {"Ø7", "m7b5"},
      {"Ø", "m7b5"},      {"°", "dim"},      {"−", "-"},
      {"♮", ""}};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [from, to] : kSigns) {
      std::string_view f(from);
      if (text.substr(i).starts_with(f)) {
        out += to;
        i += f.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    char c = text[i++];
    // With brackets gone, "m(maj7)" reaches parseKind as "mmaj7".
    if (c == ' ' || c == '(' || c == ')' || c == ',' || c == '\t') continue;
    out += c;
  }
  return out;
}

// Zero means that no number was there; parseKind tests for it to tell a plain triad from an
// extended chord.
int eatNumber(std::string_view& s) {
  for (int n : {13, 11, 9, 7, 6})
    if (eat(s, std::to_string(n))) return n;
  return 0;
}

// The kind text after the root: quality, extensions, alterations. False when
// anything is left that is no part of a chord symbol.
bool parseKind(std::string_view s, ChordSymbol& out) {
  // Longer spellings are tried before their own beginnings: taking "m" before "maj" would leave
  // "aj7" of "maj7", which is no chord part.
  enum class Head { None, Major, Minor, Diminished, Augmented } head = Head::None;
  if (eat(s, "maj") || eat(s, "Maj") || eat(s, "MAJ") || eat(s, "ma") || eat(s, "Ma") ||
      (!s.starts_with("Mi") && eat(s, "M")))
    head = Head::Major;
  else if (eat(s, "min") || eat(s, "mi") || eat(s, "m") || eat(s, "-"))
    head = Head::Minor;
  else if (eat(s, "dim") || eat(s, "o") || eat(s, "d"))
    head = Head::Diminished;
  else if (eat(s, "aug") || eat(s, "+"))
    head = Head::Augmented;

  bool minorMajor = head == Head::Minor && (eat(s, "maj") || eat(s, "Maj") || eat(s, "M") || eat(s, "ma"));
  // The six-nine forms go first, because eatNumber would take just the 6. A plain 7 is not stored
  // as an extension: "7" is the dominant quality alone, while "9" is dominant with extension 9.
  bool sixNine = eat(s, "69") || eat(s, "6/9");
  int number = sixNine ? 6 : eatNumber(s);
  if (sixNine) out.extensions = {6, 9};
  else if (number == 6) out.extensions = {6};
  else if (number >= 9) out.extensions = {number};
  if (number == 6 && !sixNine && eat(s, "/9")) out.extensions = {6, 9};

  switch (head) {
    case Head::None:
      // The fifth and the suspensions name the quality only when no number came before. In "7sus4"
      // the 7 is already taken, so the quality is dominant and "sus4" is left for the alteration
      // loop.
      if (number == 0 && eat(s, "5")) out.quality = "power";
      else if (number == 0 && (eat(s, "sus2"))) out.quality = "suspended-second";
      else if (number == 0 && (eat(s, "sus4") || eat(s, "sus"))) out.quality = "suspended-fourth";
      else out.quality = number >= 7 ? "dominant" : "major";
      break;
    case Head::Major:
      // "M" or "maj" alone is the major triad; with a number it is the major seventh.
      out.quality = number >= 7 ? "major-seventh" : "major";
      break;
    case Head::Minor:
      if (minorMajor) {
        // A minor chord with a major mark needs a number: "mmaj7" passes and "mmaj" is refused.
        if (number == 0) return false;
        out.quality = "minor-major";
      } else {
        out.quality = number >= 7 ? "minor-seventh" : "minor";
      }
      break;
    case Head::Diminished:
      // Only the triad and the seventh are accepted here, so "dim9" is refused.
      out.quality = number == 7 ? "diminished-seventh" : number == 0 ? "diminished" : "";
      if (out.quality.empty()) return false;
      break;
    case Head::Augmented:
      out.quality = number >= 7 ? "augmented-seventh" : number == 0 ? "augmented" : "";
      if (out.quality.empty()) return false;
      break;
  }
  // Refuses a sixth on a quality that has a seventh, as in "mmaj6".
  if ((number == 6) && hasSeventh(out.quality)) return false;

  // Each pass takes one token, and an unknown rest refuses the whole symbol. Two spellings of one
  // alteration, as in "7b5-5", are stored once.
  while (!s.empty()) {
    bool found = false;
    for (const Alteration& a : alterations())
      if (eat(s, a.token)) {
        if (std::find(out.alterations.begin(), out.alterations.end(), a.stored) == out.alterations.end())
          out.alterations.push_back(a.stored);
        found = true;
        break;
      }
    if (!found) return false;
  }
  // The half-diminished seventh has a name of its own.
  auto flatFive = std::find(out.alterations.begin(), out.alterations.end(), "b5");
  // The alteration is removed because the new quality already contains it; left in place,
  // chordKindText would write "b5" twice.
  if (out.quality == "minor-seventh" && flatFive != out.alterations.end()) {
    out.quality = "half-diminished";
    out.alterations.erase(flatFive);
  }
  return true;
}

}  // namespace

// Any integer is accepted: -1 wraps to 11 and gives "B".
std::string pitchClassName(int pitchClass, bool flats) {
  static const char* const kSharps[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  static const char* const kFlats[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
  int pc = ((pitchClass % 12) + 12) % 12;
  return flats ? kFlats[pc] : kSharps[pc];
}

std::optional<ChordSymbol> parseChordSymbol(std::string_view text) {
  std::string t = normalised(trim(text));
  // The view points into t, which must stay alive and unchanged while parsing goes on. The text
  // field keeps the trimmed original spelling instead.
  std::string_view s(t);
  ChordSymbol out;
  out.text = std::string(trim(text));
  auto root = eatNoteName(s);
  if (!root) return std::nullopt;
  out.root = root->first;
  out.rootName = root->second;
  // A slash bass: the last "/" followed by a note name ("6/9" is no bass).
  size_t slash = s.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < s.size() && s[slash + 1] >= 'A' && s[slash + 1] <= 'G') {
    std::string_view bassText = s.substr(slash + 1);
    auto bass = eatNoteName(bassText);
    // The bass must be a bare note name, so "C/Gm" is refused altogether.
    if (!bass || !bassText.empty()) return std::nullopt;
    out.bass = bass->first;
    out.bassName = bass->second;
    s = s.substr(0, slash);
  }
  if (!parseKind(s, out)) return std::nullopt;
  // A bass equal to the root says nothing new. Pitch classes are compared, so "B#/C" loses its
  // bass as well.
  if (out.bass == out.root) {
    out.bass.reset();
    out.bassName.reset();
  }
  return out;
}

std::string chordKindText(const ChordSymbol& symbol) {
  const Quality* q = qualityNamed(symbol.quality);
  std::string base = q ? q->suffix : symbol.quality;
  int top = 0;
  bool six = false;
  for (int e : symbol.extensions) {
    if (e == 6) six = true;
    else top = std::max(top, e);
  }
  // The highest extension takes the place of the 7 in the suffix: "maj7" with a ninth becomes
  // "maj9", and "m7b5" becomes "m9b5".
  if (top && base.find('7') != std::string::npos) base.replace(base.find('7'), 1, std::to_string(top));
  std::string out = base;
  if (six) out += top == 9 ? "6/9" : "6";
  else if (top && base.find(std::to_string(top)) == std::string::npos) out += "add" + std::to_string(top);
  for (const std::string& a : symbol.alterations) out += a;
  return out;
}

// Gives semitones above the root and leaves the bass out. The steps must run in this order,
// because alterations replace what the extensions added: "13b9" first gets 0, 2, 4, 7, 9 and 10,
// then 2 gives way to 1.
PitchClassSet chordIntervals(const ChordSymbol& symbol) {
  PitchClassSet set;
  const Quality* q = qualityNamed(symbol.quality);
  for (int i : q ? q->intervals : std::vector<int>{0, 4, 7}) set.set(i);
  // A ninth, eleventh or thirteenth brings the seventh along (not in a 6/9
  // chord); the thirteenth leaves out the eleventh, as players do.
  const bool sixth = std::find(symbol.extensions.begin(), symbol.extensions.end(), 6) != symbol.extensions.end();
  const bool seventh = hasSeventh(symbol.quality);
  for (int e : symbol.extensions) {
    if (e == 6) set.set(9);
    if (e >= 9) {
      set.set(2);
      if (!seventh && !sixth) set.set(10);
    }
    if (e == 11) set.set(5);
    if (e == 13) set.set(9);
  }
  // A removal concerns the natural note and not an earlier alteration, so "7b9#9" keeps both 1 and
  // 3. The suspensions remove 3 and 4 and so suit minor and major chords alike.
  for (const std::string& a : symbol.alterations)
    if (const Alteration* alt = alterationStored(a)) {
      for (int r : alt->removes) set.reset(r);
      for (int x : alt->adds) set.set(x);
    }
  set.set(0);
  return set;
}

// Shifts the intervals to the root and wraps them: G7 has root 7 and gives 7, 11, 2 and 5. The
// bass is added even when it is foreign to the chord.
PitchClassSet chordPitchClasses(const ChordSymbol& symbol) {
  PitchClassSet intervals = chordIntervals(symbol), out;
  for (int i = 0; i < 12; ++i)
    if (intervals.test(i)) out.set((symbol.root + i) % 12);
  if (symbol.bass) out.set(*symbol.bass);
  return out;
}

std::optional<ChordSymbol> chordSymbolOfNotes(std::string_view rootName, PitchClassSet intervals, std::string_view bassName) {
  // The kinds tried, plainest first: the first whose notes are exactly these names the chord.
  static const char* const kKinds[] = {
      "",     "m",     "7",      "maj7",    "m7",     "dim",   "dim7",  "m7b5",  "+",    "sus4", "sus2",
      "6",    "m6",    "9",      "maj9",    "m9",     "7b9",   "7#9",   "6/9",   "7sus4", "m(maj7)",
      "+7",   "7b5",   "add9",   "m(add9)", "11",     "m11",   "13",    "maj13", "7#11", "maj7#11",
      "9sus4", "7#5",  "7b13",   "m6/9",    "maj7#5", "5",     "7b9b13", "13b9", "9#11", "m13"};
  std::string root(rootName);
  std::string bass = bassName.empty() ? "" : "/" + std::string(bassName);
  // chordIntervals always includes the root, so it is set here too; without it no kind could
  // match.
  intervals.set(0);
  // Where two kinds have the same notes the earlier one wins: 0, 4, 8 and 10 give "+7" and not
  // "7#5". The bass is carried into the symbol but plays no part in the comparison. A root name
  // that cannot be read makes every attempt fail.
  for (const char* kind : kKinds)
    if (auto symbol = parseChordSymbol(root + kind + bass); symbol && chordIntervals(*symbol) == intervals) return symbol;
  return std::nullopt;
}

// Labels that are no chord symbols are skipped. The sort is stable, so labels at one tick keep
// their order and the last readable one replaces those before it.
std::vector<TimedChordSymbol> chordSymbolsOfLabels(const std::vector<ChordLabel>& labels) {
  std::vector<TimedChordSymbol> out;
  for (const ChordLabel& l : labels)
    if (auto s = parseChordSymbol(l.text)) out.push_back({l.tick, std::move(*s)});
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  std::vector<TimedChordSymbol> unique;
  for (auto& s : out) {
    if (!unique.empty() && unique.back().tick == s.tick) unique.back() = std::move(s);
    else unique.push_back(std::move(s));
  }
  return unique;
}

// The list must be sorted by tick. With symbols at 0 and 960, tick 959 gives 0 and tick 960 gives
// 1; a tick before the first symbol, or an empty list, gives -1.
int symbolIndexAt(const std::vector<TimedChordSymbol>& symbols, Tick tick) {
  auto it = std::upper_bound(symbols.begin(), symbols.end(), tick,
                             [](Tick t, const TimedChordSymbol& s) { return t < s.tick; });
  return static_cast<int>(it - symbols.begin()) - 1;
}

}  // namespace velmora
