/*
 * Cleans up and compares text and prints numbers for the readers. Trimming returns a view into the
 * caller's text, so that text must stay alive, while decoding, lowercasing and number formatting
 * return new strings.
 */
#include "core/base/text.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace velmora {

std::string decodeUtf8(ByteView b) {
  std::string out;
  out.reserve(b.size());
  size_t i = 0;
  if (b.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) i = 3;
  static const char kReplacement[] = "\xEF\xBF\xBD";
  while (i < b.size()) {
    uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    int len = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
    // A stray continuation byte leaves len at 0, and a sequence cut off by the end of input fails
    // the length test before its bytes are read.
    bool good = len > 0 && i + len <= b.size();
    for (int k = 1; good && k < len; ++k) {
      if ((b[i + k] & 0xC0) != 0x80) good = false;
      else cp = (cp << 6) | (b[i + k] & 0x3F);
    }
    if (good) {
      // Overlong forms, surrogates and values past U+10FFFF are invalid.
      static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      // The bytes C0 AF decode to 0x2F, below the two-byte minimum of 0x80, so they are refused.
      if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) good = false;
    }
    if (good) {
      out.append(reinterpret_cast<const char*>(&b[i]), len);
      i += len;
    } else {
      out.append(kReplacement);
      // Skips one byte only, so a valid character right after a broken lead byte survives.
      ++i;
    }
  }
  return out;
}

std::string_view trim(std::string_view s) {
  size_t a = 0, e = s.size();
  while (a < e && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (e > a && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(a, e - a);
}

std::string toLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string formatNumber(double v) {
  // Without this branch 120 would come out of %.2g as 1.2e+02.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  char buf[32];
  // Stops at the first precision that reads back as the same value: 72.5 needs three digits.
  // Seventeen are enough for any finite double.
  for (int prec = 1; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace velmora
