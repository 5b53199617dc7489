#pragma once
// Text and number helpers shared by every reader.
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

// UTF-8 text from bytes: a leading byte-order mark is dropped, invalid bytes
// become U+FFFD.
std::string decodeUtf8(ByteView bytes);

std::string_view trim(std::string_view s);
std::string toLower(std::string_view s);  // ASCII letters only
bool endsWith(std::string_view s, std::string_view suffix);
bool startsWith(std::string_view s, std::string_view prefix);

// Rounding to the nearest integer with halves upward (-2.5 -> -2).
// Values beyond the 64-bit range saturate at its ends (NaN gives 0), so a
// reader may round first and clamp after.
inline int64_t roundHalfUp(double x) {
  const double r = std::floor(x + 0.5);
  if (std::isnan(r)) return 0;
  if (r >= 9223372036854775808.0) return INT64_MAX;
  if (r < -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(r);
}

// Non-negative remainder.
inline int mod(int a, int m) {
  int r = a % m;
  return r < 0 ? r + m : r;
}

// Shortest text of a real as JavaScript would print it (72.5, 120, 0.1).
std::string formatNumber(double v);

}  // namespace velmora
