/*
 * Turns small pieces of a MuseScore score, such as symbol names, octave line subtypes, nested
 * texts and raw numbers, into values of the document model. A register symbol first loses its hand
 * prefix and rank count in rankSuffix; the rest is looked up in a table for the right hand or read
 * as foot numbers for the left. The functions keep no state between calls, so their order is free.
 * Input they do not recognise yields a neutral value such as none, 0 or 1 instead of an error.
 */
#include "core/import/musescore/musescore_symbols.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "core/base/text.h"

namespace velmora::musescore {

namespace {

struct RightHandRegister {
  const char* suffix;
  bool low;
  int middle;
  bool high;
};

const RightHandRegister kRightHand[] = {
    {"Piccolo", false, 0, true},
    {"Clarinet", false, 1, false},
    {"Bassoon", true, 0, false},
    {"Oboe", false, 1, true},
    {"Organ", true, 0, true},
    {"Bandoneon", true, 1, false},
    {"Harmonium", true, 1, true},
    {"Violin", false, 2, false},
    {"TwoChoirs", false, 2, false},
    {"LowerTremolo8", false, 2, false},
    {"UpperTremolo8", false, 2, false},
    {"ImitationMusette", false, 2, false},
    {"AuthenticMusette", false, 3, false},
    {"Accordion", false, 3, true},
    {"Master", true, 3, true},
    {"FullFactory", true, 3, true},
    {"TremoloLower8ve", true, 1, false},
    {"TremoloUpper8ve", false, 1, true},
    {"DoubleTremoloLower8ve", true, 2, false},
    {"DoubleTremoloUpper8ve", false, 2, true},
};

// The suffix after "accdnRH" / "accdnLH", a digit and "Ranks".
std::optional<std::string_view> rankSuffix(std::string_view name, std::string_view prefix) {
  if (!startsWith(name, prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // Exactly one digit is taken: "accdnRH3RanksMaster" leaves "Master", while a two-digit count
  // fails at the "Ranks" test. The emptiness check must come before name[0].
  if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) return std::nullopt;
  name.remove_prefix(1);
  if (!startsWith(name, "Ranks")) return std::nullopt;
  name.remove_prefix(5);
  return name;
}

std::vector<int> numbersIn(std::string_view s) {
  std::vector<int> out;
  for (size_t i = 0; i < s.size();) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) {
      ++i;
      continue;
    }
    int v = 0;
    // Capping at each digit keeps v * 10 + 9 far inside int, however long the run of digits is.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) v = std::min(v * 10 + (s[i] - '0'), 1000000);
    out.push_back(v);
  }
  return out;
}

bool contains(const std::vector<int>& list, int v) { return std::find(list.begin(), list.end(), v) != list.end(); }

}  // namespace

std::optional<Registration> registrationOfSymbol(std::string_view name, double tick) {
  Registration r;
  r.tick = tick;
  if (auto suffix = rankSuffix(name, "accdnRH")) {
    for (const auto& entry : kRightHand)
      if (*suffix == entry.suffix) {
        r.hand = 'R';
        r.low = entry.low;
        r.middle = entry.middle;
        r.high = entry.high;
        return r;
      }
    return std::nullopt;
  }
  if (auto suffix = rankSuffix(name, "accdnLH")) {
    std::string_view s = *suffix;
    // Dropping the shape leaves "8Plus16" of "8Plus16Round", which sets low and one middle but not
    // high.
    for (std::string_view shape : {"Round", "Square"})
      if (endsWith(s, shape)) s.remove_suffix(shape.size());
    r.hand = 'L';
    // Handled before the foot numbers: a bare "Master" has none and would come out with every reed
    // off.
    if (startsWith(s, "Master") || startsWith(s, "Full")) {
      r.low = true;
      r.middle = 1;
      r.high = true;
      return r;
    }
    std::vector<int> feet = numbersIn(s);
    r.low = contains(feet, 16);
    r.middle = contains(feet, 8) ? 1 : 0;
    r.high = contains(feet, 4) || contains(feet, 2);
    return r;
  }
  return std::nullopt;
}

int octaveShift(std::string_view subtype) {
  std::string_view s = trim(subtype);
  double index = parseXmlNumber(s);
  if (!std::isnan(index)) {
    static const int kShifts[] = {12, -12, 24, -24, 36, -36};
    // The range and whole-number tests come before the cast, so the index stays inside the table;
    // 3 gives -24, while 1.5 and 6 give 0.
    if (index >= 0 && index < 6 && index == std::floor(index)) return kShifts[int(index)];
    return 0;
  }
  int shift = startsWith(s, "22") ? 36 : startsWith(s, "15") ? 24 : startsWith(s, "8") ? 12 : 0;
  bool down = s.find("vb") != std::string_view::npos || s.find("mb") != std::string_view::npos ||
              s.find("bassa") != std::string_view::npos;
  return down ? -shift : shift;
}

std::string flattenText(const XmlElement* e) {
  if (!e) return {};
  // Depth-first without recursion: a deeply nested text cannot exhaust the stack.
  std::string out;
  std::vector<const XmlElement*> stack{e};
  while (!stack.empty()) {
    const XmlElement* x = stack.back();
    stack.pop_back();
    out += x->text;
    // Children go on the stack last first, so the first is popped next and the texts come out in
    // document order.
    for (auto it = x->children.rbegin(); it != x->children.rend(); ++it)
      if (it->name != "sym") stack.push_back(&*it);
  }
  return out;
}

std::string tempoTextOf(std::string_view text) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::string words, number;
  bool firstEquals = true;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '=') {
      words += text[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < text.size() && isBlank(text[j])) ++j;
    size_t digits = j;
    while (j < text.size() && isDigit(text[j])) ++j;
    // Only the first "=" may set the number, even if no digits follow it: "a = b = 90" drops "=
    // 90" and yields "a = b".
    if (firstEquals) number = std::string(text.substr(digits, j - digits));
    firstEquals = false;
    if (j == digits) {  // "=" without a number stays
      words += text[i++];
      continue;
    }
    // A fraction is skipped with its number but not kept, so "= 92.5" gives "92"; a dot without a
    // digit after it stays in the words.
    if (j + 1 < text.size() && text[j] == '.' && isDigit(text[j + 1])) {
      ++j;
      while (j < text.size() && isDigit(text[j])) ++j;
    }
    i = j;
  }
  std::string w(trim(words));
  if (w.empty()) return number;
  if (number.empty()) return w;
  return w + " " + number;
}

double durationTypeQuarters(std::string_view type) {
  static const std::pair<const char*, double> kTypes[] = {
      {"long", 16},    {"breve", 8},       {"whole", 4},        {"half", 2},
      {"quarter", 1},  {"eighth", 0.5},    {"16th", 0.25},      {"32nd", 0.125},
      {"64th", 0.0625}, {"128th", 0.03125}, {"256th", 0.015625},
  };
  for (const auto& [name, quarters] : kTypes)
    if (type == name) return quarters;
  return 1;
}

int toInt(double value, int fallback) {
  // NaN has to be caught first: std::clamp would pass it through, and converting it to int is
  // undefined. Other values lose their fraction toward zero.
  if (std::isnan(value)) return fallback;
  constexpr double kLimit = 1e6;
  return int(std::clamp(value, -kLimit, kLimit));
}

}  // namespace velmora::musescore

namespace velmora::musescore {

std::optional<int> keySigFifths(const XmlElement* keySig) {
  for (const char* name : {"concertKey", "accidental", "subtype"}) {
    auto v = numberAt(keySig, name);
    // A NaN falls through to the next name, so the fallback 0 is never used here.
    if (v && !std::isnan(*v)) return toInt(*v, 0);
  }
  return std::nullopt;
}

Tick boundedTicks(double ticks) {
  if (std::isnan(ticks)) return 0;
  // Doubles hold whole numbers exactly up to 2^53, about 9e15, so thousands of lengths at this
  // limit can be added without loss.
  constexpr double kLimit = 1e12;
  return roundHalfUp(std::clamp(ticks, -kLimit, kLimit));
}

}  // namespace velmora::musescore
