#pragma once
// JSON written straight into text, for the documents with thousands of
// entries that cross to the page after every change (building them as JSON
// values first costs many times more).
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace velmora {

class JsonText {
 public:
  explicit JsonText(size_t reserve = 0) { out_.reserve(reserve); }

  JsonText& raw(std::string_view s) {
    out_.append(s);
    return *this;
  }
  // `"key":`
  JsonText& key(std::string_view k) {
    string(k);
    out_.push_back(':');
    return *this;
  }
  JsonText& string(std::string_view s) {
    out_.push_back('"');
    for (char c : s) {
      auto u = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        out_.push_back('\\');
        out_.push_back(c);
      } else if (u < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", u);
        out_.append(esc);
      } else {
        out_.push_back(c);
      }
    }
    out_.push_back('"');
    return *this;
  }
  JsonText& integer(long long v) {
    out_.append(std::to_string(v));
    return *this;
  }
  // Whole numbers as integers, others in the fewest digits that read back
  // exactly; not-a-number and infinities, which JSON lacks, as null.
  JsonText& number(double v) {
    if (!std::isfinite(v)) return raw("null");
    if (v == std::floor(v) && std::fabs(v) < 9.0e15) return integer(static_cast<long long>(v));
    // The JSON library's own shortest form (Grisu2), as its writer prints numbers.
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
    return *this;
  }
  JsonText& boolean(bool v) { return raw(v ? "true" : "false"); }

  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace velmora
