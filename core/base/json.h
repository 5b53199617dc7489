#pragma once
// JSON as the documents are written: keys keep the order they were set in.
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmora {

using Json = nlohmann::ordered_json;

// Raised by the readers of stored documents when a value has the wrong shape.
struct JsonShapeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A real that holds a whole number is written as an integer (1920, not 1920.0).
inline Json jsonNumber(double v) {
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9.0e15) return Json(static_cast<int64_t>(v));
  return Json(v);
}

// Typed reads that fail with JsonShapeError instead of nlohmann's own exceptions.
const Json& member(const Json& j, const char* key);      // required
const Json* optionalMember(const Json& j, const char* key);  // null when missing or null
int64_t asInt(const Json& j, const char* what);
double asNumber(const Json& j, const char* what);
bool asBool(const Json& j, const char* what);
const std::string& asString(const Json& j, const char* what);
const Json& asArray(const Json& j, const char* what);
const Json& asObject(const Json& j, const char* what);

}  // namespace velmora
