#include "native/cli/terminal_text.h"

#include <cstdint>

namespace velmora::cli {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at `i`, or 0.
size_t sequenceLength(std::string_view s, size_t i, uint32_t& code) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = byte(i);
  size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  code = length == 1 ? c : length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // The smallest code for each length, which refuses overlong forms: C1 9B decodes to 0x5B, below
  // 0x80.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kMin[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Newline and tab count as controls too, so the result stays on one line.
bool isControl(uint32_t code) { return code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F); }

// Marks and embeddings that reorder what follows them, and the line and
// paragraph separators, which break a line where the terminal sees none.
bool isLayoutControl(uint32_t code) {
  return code == 0x061C || code == 0x200E || code == 0x200F || (code >= 0x2028 && code <= 0x202E) ||
         (code >= 0x2066 && code <= 0x2069);
}

bool isPrivateUse(uint32_t code) {
  return (code >= 0xE000 && code <= 0xF8FF) || code >= 0xF0000;
}

// Unicode's musical symbols block (U+1D100–U+1D1FF), which few terminal fonts draw.
bool isMusicalSymbol(uint32_t code) { return code >= 0x1D100 && code <= 0x1D1FF; }

// The note value a code point draws: Unicode's (♩ ♪, 𝅝 to 𝅘𝅥𝅲) and the
// metronome notes of SMuFL (U+ECA0 to U+ECB6, stem up and down in pairs).
const char* noteValue(uint32_t code) {
  static const char* const kSmufl[] = {"double whole", "double whole", "whole", "half", "half",
                                       "quarter", "quarter", "eighth", "eighth", "sixteenth",
                                       "sixteenth", "32nd", "32nd", "64th", "64th",
                                       "128th", "128th", "256th", "256th", "512th",
                                       "512th", "1024th", "1024th"};
  static const char* const kUnicode[] = {"whole", "half", "quarter", "eighth", "sixteenth", "32nd", "64th", "128th"};
  if (code >= 0xECA0 && code <= 0xECB6) return kSmufl[code - 0xECA0];
  if (code >= 0x1D15D && code <= 0x1D164) return kUnicode[code - 0x1D15D];
  switch (code) {
    case 0x2669: return "quarter";
    case 0x266A: return "eighth";
    case 0x266B: return "eighths";
    case 0x266C: return "sixteenths";
    default: return nullptr;
  }
}

bool isAugmentationDot(uint32_t code) { return code == 0xECB7 || code == 0x1D16D; }

// SMuFL's dynamic letters (p m f r s z n) and accidentals as plain text.
const char* plainSign(uint32_t code) {
  static const char* const kDynamics[] = {"p", "m", "f", "r", "s", "z", "n"};
  if (code >= 0xE520 && code <= 0xE526) return kDynamics[code - 0xE520];
  switch (code) {
    case 0xE260: return "\xE2\x99\xAD";  // ♭
    case 0xE261: return "\xE2\x99\xAE";  // ♮
    case 0xE262: return "\xE2\x99\xAF";  // ♯
    default: return nullptr;
  }
}

}  // namespace

std::string terminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    uint32_t code = 0;
    const size_t length = sequenceLength(text, i, code);
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    i += length;
    if (const char* value = noteValue(code)) {
      // Dots after the note: "dotted quarter".
      int dots = 0;
      for (uint32_t next = 0; i < text.size();) {
        const size_t n = sequenceLength(text, i, next);
        if (n == 0 || !isAugmentationDot(next)) break;
        ++dots;
        i += n;
      }
      out += dots == 0 ? "" : dots == 1 ? "dotted " : dots == 2 ? "double-dotted " : "many-dotted ";
      out += value;
    } else if (const char* sign = plainSign(code)) {
      out += sign;
    } else if (isControl(code) || isLayoutControl(code) || isPrivateUse(code) || isMusicalSymbol(code) ||
               isAugmentationDot(code)) {
      out += kReplacement;
    } else {
      out.append(text.substr(i - length, length));
    }
  }
  return out;
}

}  // namespace velmora::cli
