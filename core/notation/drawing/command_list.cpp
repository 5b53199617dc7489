/*
 * Turns drawing calls into a flat run of floats plus a table of strings, and plays such a list
 * back on another surface. Recorder methods push an operation code and then its arguments in
 * exactly the order replayCommands reads them, so both halves must change together. Colours, fonts
 * and texts are entered in the table and travel as indexes. The byte functions carry the numbers
 * alone; the strings go beside them and must keep their order, or the indexes point at other
 * entries.
 */
#include "core/notation/drawing/command_list.h"

#include <cstring>

namespace velmora {

// try_emplace inserts only a text it has not seen, and the index offered is the table size before
// the push: the first string gets 0, the second 1, and a repeated one gets its old index back. Map
// and table must grow and be cleared together.
float CommandRecorder::string(const std::string& s) {
  auto [it, added] = index_.try_emplace(s, static_cast<float>(out_.strings.size()));
  if (added) out_.strings.push_back(s);
  return it->second;
}

// A linear search by value, cheap while the colours are few. A new colour goes through string(),
// so two colours that give the same CSS text share one entry.
float CommandRecorder::colour(const Color& c) {
  for (const auto& [known, index] : colours_)
    if (known == c) return index;
  float index = string(cssColor(c));
  colours_.emplace_back(c, index);
  return index;
}

void CommandRecorder::save() { op(DrawOp::Save); }
void CommandRecorder::restore() { op(DrawOp::Restore); }

void CommandRecorder::translate(double dx, double dy) {
  op(DrawOp::Translate);
  num(dx);
  num(dy);
}

void CommandRecorder::scale(double sx, double sy) {
  op(DrawOp::Scale);
  num(sx);
  num(sy);
}

void CommandRecorder::clip(const Rect& r) {
  op(DrawOp::Clip);
  num(r.x);
  num(r.y);
  num(r.w);
  num(r.h);
}

void CommandRecorder::setAlpha(double alpha) {
  op(DrawOp::Alpha);
  num(alpha);
}

void CommandRecorder::fillRect(const Rect& r, const Color& c) {
  float s = colour(c);
  op(DrawOp::FillRect);
  out_.numbers.push_back(s);
  num(r.x);
  num(r.y);
  num(r.w);
  num(r.h);
}

// BeginPath makes the replay drop the path before it. Fill and Stroke carry no points of their
// own, so the callers write the path first and the paint operation after it.
void CommandRecorder::path(const Path& p) {
  op(DrawOp::BeginPath);
  // Indexed by the numeric value of the verb, so the order here has to follow the order of Path's
  // verbs.
  static constexpr DrawOp codes[] = {DrawOp::MoveTo, DrawOp::LineTo, DrawOp::QuadTo, DrawOp::CubicTo, DrawOp::Arc, DrawOp::ClosePath};
  for (const Path::Element& e : p.elements()) {
    op(codes[static_cast<int>(e.verb)]);
    for (int i = 0; i < Path::arity(e.verb); ++i) num(p.points()[e.first + i]);
  }
}

void CommandRecorder::fillPath(const Path& p, const Color& c) {
  float s = colour(c);
  path(p);
  op(DrawOp::Fill);
  out_.numbers.push_back(s);
}

void CommandRecorder::strokePath(const Path& p, const Color& c, double width) {
  float s = colour(c);
  path(p);
  op(DrawOp::Stroke);
  out_.numbers.push_back(s);
  num(width);
}

void CommandRecorder::fillText(std::string_view text, double x, double y, const Font& font, const Color& c, TextAlign align) {
  float t = string(std::string(text)), f = string(cssFont(font)), s = colour(c);
  op(DrawOp::Text);
  out_.numbers.insert(out_.numbers.end(), {t, f, s, static_cast<float>(align)});
  num(x);
  num(y);
}

double CommandRecorder::measureText(std::string_view text, const Font& font) {
  size_t chars = 0;
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a two-byte "é" counts
  // once. "Am7" at size 20 gives 0.55 * 20 * 3 = 33.
  for (unsigned char ch : text) chars += (ch & 0xc0) != 0x80;
  return 0.55 * font.size * static_cast<double>(chars);
}

void CommandRecorder::drawGlyph(char32_t glyph, double x, double y, double size, const Color& c) {
  float s = colour(c);
  op(DrawOp::Glyph);
  // Unicode code points end at 0x10FFFF, below 2^24, so a float holds each one exactly.
  out_.numbers.push_back(static_cast<float>(glyph));
  num(size);
  out_.numbers.push_back(s);
  num(x);
  num(y);
}

Bytes commandBytes(const DrawingCommands& commands) {
  Bytes out(commands.numbers.size() * sizeof(float));
  static_assert(sizeof(float) == 4);
  // Little-endian on every machine this runs on (x86-64, WebAssembly).
  if (!out.empty()) std::memcpy(out.data(), commands.numbers.data(), out.size());
  return out;
}

DrawingCommands commandsFromBytes(ByteView numbers, std::vector<std::string> strings) {
  DrawingCommands out;
  // The division rounds down: 10 bytes give two floats and the last two bytes are dropped.
  out.numbers.resize(numbers.size() / sizeof(float));
  if (!out.numbers.empty()) std::memcpy(out.numbers.data(), numbers.data(), out.numbers.size() * sizeof(float));
  out.strings = std::move(strings);
  return out;
}

Result<bool> replayCommands(const DrawingCommands& commands, Surface& surface) {
  const std::vector<float>& n = commands.numbers;
  size_t i = 0;
  Failure cut{"bad-commands", "the drawing commands are cut short"};
  // Called with i already past the operation code. Each case tests it before str(), because str()
  // is handed n[i], which must exist.
  auto take = [&](size_t count) { return i + count <= n.size(); };
  auto str = [&](float index, const std::string*& out) {
    size_t k = static_cast<size_t>(index);
    if (index < 0 || k >= commands.strings.size()) return false;
    out = &commands.strings[k];
    return true;
  };
  // Lives across operations and is not cleared by Fill or Stroke, so several paints can use one
  // path until the next BeginPath.
  Path path;
  while (i < n.size()) {
    // Codes start at 1, so a 0 matches no case and ends in the default failure.
    auto code = static_cast<DrawOp>(static_cast<int>(n[i++]));
    const std::string* s = nullptr;
    switch (code) {
      case DrawOp::Save: surface.save(); break;
      case DrawOp::Restore: surface.restore(); break;
      case DrawOp::Translate:
        if (!take(2)) return cut;
        surface.translate(n[i], n[i + 1]);
        i += 2;
        break;
      case DrawOp::Scale:
        if (!take(2)) return cut;
        surface.scale(n[i], n[i + 1]);
        i += 2;
        break;
      case DrawOp::Clip:
        if (!take(4)) return cut;
        surface.clip(Rect{n[i], n[i + 1], n[i + 2], n[i + 3]});
        i += 4;
        break;
      case DrawOp::Alpha:
        if (!take(1)) return cut;
        surface.setAlpha(n[i++]);
        break;
      case DrawOp::FillRect:
        if (!take(5) || !str(n[i], s)) return cut;
        surface.fillRect(Rect{n[i + 1], n[i + 2], n[i + 3], n[i + 4]}, parseColor(*s));
        i += 5;
        break;
      case DrawOp::BeginPath: path = Path(); break;
      case DrawOp::MoveTo:
        if (!take(2)) return cut;
        path.moveTo(n[i], n[i + 1]);
        i += 2;
        break;
      case DrawOp::LineTo:
        if (!take(2)) return cut;
        path.lineTo(n[i], n[i + 1]);
        i += 2;
        break;
      case DrawOp::QuadTo:
        if (!take(4)) return cut;
        path.quadTo(n[i], n[i + 1], n[i + 2], n[i + 3]);
        i += 4;
        break;
      case DrawOp::CubicTo:
        if (!take(6)) return cut;
        path.cubicTo(n[i], n[i + 1], n[i + 2], n[i + 3], n[i + 4], n[i + 5]);
        i += 6;
        break;
      case DrawOp::Arc:
        if (!take(5)) return cut;
        path.arc(n[i], n[i + 1], n[i + 2], n[i + 3], n[i + 4]);
        i += 5;
        break;
      case DrawOp::ClosePath: path.close(); break;
      case DrawOp::Fill:
        if (!take(1) || !str(n[i], s)) return cut;
        surface.fillPath(path, parseColor(*s));
        i += 1;
        break;
      case DrawOp::Stroke:
        if (!take(2) || !str(n[i], s)) return cut;
        surface.strokePath(path, parseColor(*s), n[i + 1]);
        i += 2;
        break;
      case DrawOp::Text: {
        const std::string *text = nullptr, *font = nullptr;
        if (!take(6) || !str(n[i], text) || !str(n[i + 1], font) || !str(n[i + 2], s)) return cut;
        surface.fillText(*text, n[i + 4], n[i + 5], parseCssFont(*font), parseColor(*s), static_cast<TextAlign>(static_cast<int>(n[i + 3]) % 3));
        i += 6;
        break;
      }
      case DrawOp::Glyph:
        if (!take(5) || !str(n[i + 2], s)) return cut;
        surface.drawGlyph(static_cast<char32_t>(n[i]), n[i + 3], n[i + 4], n[i + 1], parseColor(*s));
        i += 5;
        break;
      default: return Failure{"bad-commands", "unknown drawing operation " + std::to_string(static_cast<int>(code))};
    }
  }
  return true;
}

}  // namespace velmora
