/*
 * Turns the JSON arguments of an operation into checked C++ values. Required values are read
 * through member and optional ones through optionalMember, whose null result selects the default.
 * Errors thrown here start with the argument's key, and Engine::run answers them as "bad-args".
 */
#include "core/api/args.h"

#include "core/model/document/project_rules.h"

namespace velmora::api {

Selection notesArg(const Json& args, const char* key) {
  Selection s;
  for (const auto& id : asArray(member(args, key), key)) s.insert(static_cast<int>(asInt(id, key)));
  return s;
}

char handArg(const Json& args, const char* key) {
  const std::string& h = asString(member(args, key), key);
  if (h != "R" && h != "L") throw JsonShapeError(std::string(key) + ": expected \"R\" or \"L\"");
  return h[0];
}

// Only absence gives 0: a member that is present but holds neither "R" nor "L" still throws.
char optionalHandArg(const Json& args, const char* key) { return optionalMember(args, key) ? handArg(args, key) : 0; }

std::optional<std::string> optionalString(const Json& args, const char* key) {
  const Json* v = optionalMember(args, key);
  if (!v) return std::nullopt;
  return asString(*v, key);
}

PrintMarks marksArg(const Json& args, const char* key) {
  std::optional<std::string> list = optionalString(args, key);
  if (!list) return {};
  // Rethrown as JsonShapeError because Engine::run would answer std::invalid_argument as
  // "internal", not "bad-args".
  try {
    return parsePrintMarks(*list);
  } catch (const std::invalid_argument& e) {
    throw JsonShapeError(std::string(key) + ": " + e.what());
  }
}

std::string chordStyleArg(const Json& args, const char* key) {
  std::optional<std::string> style = optionalString(args, key);
  if (!style) return "standard";
  // The match is exact, so an empty text is refused rather than read as "standard".
  for (const char* known : {"standard", "words", "uk", "uk-words"})
    if (*style == known) return *style;
  throw JsonShapeError(std::string(key) + ": expected \"standard\", \"words\", \"uk\" or \"uk-words\"");
}

Tick tickArg(const Json& args, const char* key) {
  Tick t = asInt(member(args, key), key);
  if (t < 0) throw JsonShapeError(std::string(key) + ": must not be negative");
  // kTickLimit itself is still accepted.
  if (t > kTickLimit) throw JsonShapeError(std::string(key) + ": beyond the longest piece the editor keeps");
  return t;
}

}  // namespace velmora::api
