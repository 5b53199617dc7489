// Chord symbols taken apart and set as lead sheets set them.
#include "core/notation/drawing/chord_symbol.h"

#include <algorithm>
#include <array>

#include "core/base/text.h"
#include "core/model/chords/chords.h"
#include "core/model/instrument/catalogue.h"
#include "core/notation/drawing/glyphs.h"
#include "core/notation/notation.h"

namespace velmora {

namespace {

constexpr double RAISED_SIZE = 0.7;   // of the font
constexpr double RAISED_RISE = 0.4;   // of the font, above the baseline
constexpr double SIGN_SPACE = 0.3;    // the sign's staff space, of the font
constexpr double SIGN_GAP = 0.0;      // on each side of a sign, of the font

// An accidental written in a chord symbol at the front of `s`: its
// alteration and length, or length 0.
std::pair<int, size_t> accidentalAt(std::string_view s) {
  static constexpr std::array<std::pair<std::string_view, int>, 5> kSigns = {
      {{"b", -1}, {"#", 1}, {"\u266D", -1}, {"\u266F", 1}, {"\u266E", 0}}};
  for (const auto& [sign, alter] : kSigns)
    if (s.substr(0, sign.size()) == sign) return {alter, sign.size()};
  return {0, 0};
}

// A note name with up to two accidentals at the front of `s`; false when `s` does not start with one.
bool noteName(std::string_view& s, std::vector<ChordSymbolPart>& out, bool raised) {
  if (s.empty() || s[0] < 'A' || s[0] > 'G') return false;
  out.push_back({std::string(1, s[0]), 0, raised});
  s.remove_prefix(1);
  int alter = 0;
  bool any = false;
  for (int k = 0; k < 2; ++k) {
    auto [a, length] = accidentalAt(s);
    if (!length || (any && a != alter)) break;
    alter += a;
    any = true;
    s.remove_prefix(length);
  }
  if (any) out.push_back({"", alter, raised});
  return true;
}

void addText(std::vector<ChordSymbolPart>& out, std::string_view text, bool raised) {
  if (!out.empty() && !out.back().text.empty() && out.back().raised == raised) out.back().text += text;
  else out.push_back({std::string(text), 0, raised});
}

// The extensions, alterations and additions after the chord's kind, all
// raised; false when something in them is no part of a chord symbol.
bool extensions(std::string_view s, std::vector<ChordSymbolPart>& out) {
  static constexpr std::string_view kWords[] = {"maj", "Maj", "MAJ", "ma", "M", "\u0394", "^", "sus", "add",
                                                "alt", "omit", "no", "\u00F8", "\u00B0", "(", ")", ",", " ", "+", "-", "/"};
  while (!s.empty()) {
    if (s[0] >= '0' && s[0] <= '9') {
      size_t n = 0;
      while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
      addText(out, s.substr(0, n), true);
      s.remove_prefix(n);
      continue;
    }
    if (auto [alter, length] = accidentalAt(s); length) {
      out.push_back({"", alter, true});
      s.remove_prefix(length);
      continue;
    }
    auto word = std::find_if(std::begin(kWords), std::end(kWords), [&](std::string_view w) { return startsWith(s, w); });
    if (word == std::end(kWords)) return false;
    addText(out, *word, true);
    s.remove_prefix(word->size());
  }
  return true;
}

}  // namespace

std::vector<ChordSymbolPart> chordSymbolParts(std::string_view text, const std::string& chordStyle) {
  std::vector<ChordSymbolPart> whole{{shownLabel(text, chordStyle), 0, false}};
  if (labelChordRole(text)) return whole;
  std::string_view s = trim(text);
  std::vector<ChordSymbolPart> out;
  if (!noteName(s, out, false)) return whole;
  // A slash bass at the end: "/E", "/Bb".
  std::vector<ChordSymbolPart> bass;
  if (size_t slash = s.rfind('/'); slash != std::string_view::npos) {
    std::string_view after = s.substr(slash + 1);
    bass.push_back({"/", 0, false});
    if (noteName(after, bass, false) && after.empty()) s = s.substr(0, slash);
    else bass.clear();  // not a bass: "6/9" is raised with the rest
  }
  // The chord's kind at full size; the diminished one as the style names it.
  static constexpr std::string_view kMinor[] = {"min", "mi", "m", "-"};
  if (startsWith(s, "dim") || (!s.empty() && s[0] == 'o') || startsWith(s, "\u00B0")) {
    s.remove_prefix(startsWith(s, "dim") ? 3 : startsWith(s, "o") ? 1 : std::string_view("\u00B0").size());
    std::string dim = chordSymbol(Role::Diminished, chordStyle);
    addText(out, dim, dim == "\u00B0");
  } else if (startsWith(s, "aug") || startsWith(s, "+")) {
    size_t n = startsWith(s, "aug") ? 3 : 1;
    addText(out, s.substr(0, n), false);
    s.remove_prefix(n);
  } else {
    for (std::string_view m : kMinor)
      if (startsWith(s, m) && !startsWith(s, "ma")) {
        addText(out, m, false);
        s.remove_prefix(m.size());
        break;
      }
  }
  if (!extensions(s, out)) return whole;
  // Neighbouring texts of one size are one piece.
  std::vector<ChordSymbolPart> merged;
  for (ChordSymbolPart& p : out.insert(out.end(), bass.begin(), bass.end()), out)
    if (!p.text.empty() && !merged.empty() && !merged.back().text.empty() && merged.back().raised == p.raised)
      merged.back().text += p.text;
    else
      merged.push_back(std::move(p));
  return merged;
}

namespace {

// A sign's origin above the baseline, in its staff spaces: a flat stands on
// the baseline, a sharp and a natural reach about as high as a capital.
double signRise(int alter) {
  switch (alter) {
    case -2:
    case -1: return 0.704;
    case 2: return 0.9;
    default: return 1.25;
  }
}
double signTop(int alter) {
  switch (alter) {
    case -2:
    case -1: return 0.704 + 1.812;
    case 2: return 0.9 + 0.552;
    default: return 1.25 + 1.336;
  }
}

}  // namespace

SetChordSymbol setChordSymbol(Surface& surface, const std::vector<ChordSymbolPart>& parts, const Font& font) {
  SetChordSymbol out;
  double x = 0;
  for (const ChordSymbolPart& p : parts) {
    double scale = p.raised ? RAISED_SIZE : 1;
    double rise = p.raised ? RAISED_RISE * font.size : 0;
    SetChordSymbol::Run run{p, 0, rise, scale * font.size};
    if (p.text.empty()) {
      double g = SIGN_SPACE * scale * font.size;
      x += SIGN_GAP * scale * font.size;
      run.x = x;
      run.size = g;
      x += glyph::accidentalWidth(p.alter) * g + SIGN_GAP * scale * font.size;
      out.height = std::max(out.height, rise + signTop(p.alter) * g);
    } else {
      Font f = font;
      f.size = run.size;
      run.x = x;
      x += surface.measureText(p.text, f);
      out.height = std::max(out.height, rise + 0.75 * run.size);
    }
    out.runs.push_back(std::move(run));
  }
  out.width = x;
  return out;
}

void drawChordSymbol(Surface& surface, const SetChordSymbol& symbol, double cx, double y, const Font& font, const Color& c) {
  // A plain text is centred by the device itself, which knows its font's widths.
  if (symbol.runs.size() == 1 && !symbol.runs[0].part.text.empty() && symbol.runs[0].rise == 0) {
    surface.fillText(symbol.runs[0].part.text, cx, y, font, c, TextAlign::Center);
    return;
  }
  double x = cx - symbol.width / 2;
  for (const SetChordSymbol::Run& r : symbol.runs) {
    if (r.part.text.empty()) {
      surface.drawGlyph(glyph::accidental(r.part.alter), x + r.x, y - r.rise - signRise(r.part.alter) * r.size, 4 * r.size, c);
    } else {
      Font f = font;
      f.size = r.size;
      surface.fillText(r.part.text, x + r.x, y - r.rise, f, c, TextAlign::Left);
    }
  }
}

}  // namespace velmora
