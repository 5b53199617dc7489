// Words of a score that mean something to an accordionist, and the small
// texts the readers share: numbers, volta lists.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "core/base/text.h"
#include "core/import/expand/expand.h"

namespace velmora {

namespace {

// Each function takes a piece of text, compares it with fixed names, reads it as numbers or
// searches it for paths, and answers with a value or a plain nothing: nullopt, 0 ticks or an empty
// list. No state is kept between calls. The fraction and volta readers both go through
// parseNumber, so a number with stray characters behind it is refused in either. The chord reader
// strips a root and an accidental before it looks up the remainder among the qualities.
const char* const kQualities[] = {"M",   "m",    "maj", "min", "mi", "7", "m7",  "maj7", "M7", "6",  "m6", "dim",
                                  "dim7", "°",   "o",   "aug", "+",  "sus", "sus2", "sus4", "зм", "Зм", "ум", "d"};
const char* const kAccidentals[] = {"#", "b", "♯", "♭"};

bool isQuality(std::string_view s) {
  for (const char* q : kQualities)
    if (s == q) return true;
  return false;
}

// A whole text read as a number; none when anything else is left over.
std::optional<double> parseNumber(std::string_view text) {
  // strtod needs a terminated string, which a view does not promise, so the text is copied. It
  // also accepts "inf" and "nan"; the finite check below turns those away.
  std::string s(trim(text));
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::string> recogniseChordLabel(std::string_view text) {
  std::string_view t = trim(text);
  if (t.empty()) return std::nullopt;
  auto fits = [](std::string_view rest) { return rest.empty() || isQuality(rest); };
  if (isQuality(t)) return std::string(t);
  if (t[0] >= 'A' && t[0] <= 'H') {
    std::string_view rest = t.substr(1);
    if (fits(rest)) return std::string(t);
    // "F#m7" leaves "#m7" after the root, then "m7" after the accidental, which is a known
    // quality. The cut uses the length in bytes because the real sharp and flat signs take
    // several.
    for (const char* a : kAccidentals)
      if (startsWith(rest, a) && fits(rest.substr(std::string_view(a).size()))) return std::string(t);
  }
  return std::nullopt;
}

std::optional<std::string> readableWords(std::string_view text) {
  std::string_view t = trim(text);
  for (size_t i = 0; i < t.size(); ++i) {
    auto c = static_cast<unsigned char>(t[i]);
    if (c < 0x80) {
      if (std::isalnum(c)) return std::string(t);
      continue;
    }
    if (c < 0xC0) continue;  // inside a character
    // A lead byte: U+0300..U+036F (combining marks) and U+E000..U+F8FF (music font glyphs) are not words.
    auto next = i + 1 < t.size() ? static_cast<unsigned char>(t[i + 1]) : 0;
    bool combining = c == 0xCC || (c == 0xCD && next < 0xB0);
    bool privateUse = c == 0xEE || (c == 0xEF && next < 0xA4);
    if (!combining && !privateUse) return std::string(t);
  }
  return std::nullopt;
}

std::optional<std::string> recogniseBellowsMark(std::string_view text) {
  std::string t = toLower(trim(text));
  if (t == "push" || t == "accdnpush") return std::string("push");
  if (t == "pull" || t == "accdnpull") return std::string("pull");
  return std::nullopt;
}

std::optional<MarkEvent> dynamicMarkEvent(std::string_view name, double tick) {
  MarkEvent e;
  e.tick = tick;
  for (const auto& [mark, value] : MARK_LEVELS)
    if (mark == name) {
      e.kind = MarkEvent::Kind::Level;
      e.value = value;
      return e;
    }
  for (const auto& mark : SPIKE_MARKS)
    if (mark == name) {
      e.kind = MarkEvent::Kind::Spike;
      return e;
    }
  if (name == "fp") {
    e.kind = MarkEvent::Kind::Fp;
    return e;
  }
  return std::nullopt;
}

Tick fractionTicks(std::string_view text) {
  std::string_view t = trim(text);
  size_t slash = t.find('/');
  if (slash == std::string_view::npos) return 0;
  auto n = parseNumber(t.substr(0, slash));
  auto d = parseNumber(t.substr(slash + 1));
  if (!n || !d || *d == 0) return 0;
  // A whole note is 3840 ticks, so "3/8" gives 3 * 3840 / 8 = 1440; a negative fraction stays
  // negative.
  double ticks = *n * 3840 / *d;
  // Far beyond any real score; keeps later sums of ticks finite and exact.
  constexpr double kLimit = 1e12;
  // Written as a negation so that an overflow to infinity ends up here too.
  if (!(std::fabs(ticks) < kLimit)) return 0;
  return roundHalfUp(ticks);
}

std::vector<int> parseEndingNumbers(std::string_view text) {
  std::vector<int> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && text[j] != ',' && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
    if (j > i) {
      auto v = parseNumber(text.substr(i, j - i));
      // The upper bound is tested before the casts, so they stay within int. "1, 2,2" gives 1 and
      // 2, "1." counts as 1, and "1.5" or "1-3" is dropped.
      if (v && *v >= 1 && *v == std::floor(*v) && *v <= 1e6 && std::find(out.begin(), out.end(), int(*v)) == out.end())
        out.push_back(int(*v));
      // Every measure under the volta holds the list: it stays short.
      if (out.size() == kMaxVoltaNumbers) break;
    }
    i = j + 1;
  }
  return out;
}

}  // namespace velmora
