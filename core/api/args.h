#pragma once
// Readers of the arguments the engine's operations share: each takes the
// JSON arguments of a call and throws JsonShapeError (answered as "bad-args")
// when a value is missing or of the wrong kind.
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/model/edits/edits.h"
#include "core/notation/notation.h"

namespace velmora::api {

// "notes": an array of note ids.
Selection notesArg(const Json& args, const char* key = "notes");

// A hand, "R" or "L", as 'R' or 'L'.
char handArg(const Json& args, const char* key = "hand");

// A hand, or 0 when the member is missing or null.
char optionalHandArg(const Json& args, const char* key = "hand");

// A text, or none when the member is missing or null.
std::optional<std::string> optionalString(const Json& args, const char* key);

// "marks": the marks a score shows, as names separated by commas
// ("fingers,bellows"; "" for none); the default marks when it is missing.
PrintMarks marksArg(const Json& args, const char* key = "marks");

// "chords": a chord symbol style, "standard" (the default), "words", "uk" or "uk-words".
std::string chordStyleArg(const Json& args, const char* key = "chords");

// A tick within the longest piece the editor keeps.
Tick tickArg(const Json& args, const char* key = "tick");

}  // namespace velmora::api
