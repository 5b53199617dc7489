/*
 * Checks the kind of a JSON value before reading it, and turns a mismatch into an exception that
 * names the key or the caller's description. The references and pointers handed back point into
 * the caller's document and must not outlive it.
 */
#include "core/base/json.h"

namespace velmora {

namespace {
[[noreturn]] void shapeError(const char* what, const char* expected) {
  throw JsonShapeError(std::string(what) + ": expected " + expected);
}
}  // namespace

const Json& member(const Json& j, const char* key) {
  if (!j.is_object()) shapeError(key, "an object holding it");
  auto it = j.find(key);
  if (it == j.end()) throw JsonShapeError(std::string("missing ") + key);
  return *it;
}

const Json* optionalMember(const Json& j, const char* key) {
  // Unlike member, a value that is not an object counts as an absent key here, not as an error.
  if (!j.is_object()) return nullptr;
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

int64_t asInt(const Json& j, const char* what) {
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number_float()) {
    double d = j.get<double>();
    // Below 9.0e15 a double still holds whole numbers exactly. Fractions are rounded, halves away
    // from zero: 2.5 gives 3.
    if (std::isfinite(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(std::llround(d));
  }
  shapeError(what, "an integer");
}

double asNumber(const Json& j, const char* what) {
  if (j.is_number()) {
    double d = j.get<double>();
    if (std::isfinite(d)) return d;
  }
  shapeError(what, "a number");
}

bool asBool(const Json& j, const char* what) {
  if (!j.is_boolean()) shapeError(what, "true or false");
  return j.get<bool>();
}

const std::string& asString(const Json& j, const char* what) {
  if (!j.is_string()) shapeError(what, "a text");
  return j.get_ref<const std::string&>();
}

const Json& asArray(const Json& j, const char* what) {
  if (!j.is_array()) shapeError(what, "a list");
  return j;
}

const Json& asObject(const Json& j, const char* what) {
  if (!j.is_object()) shapeError(what, "a record");
  return j;
}

}  // namespace velmora
