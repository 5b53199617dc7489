#pragma once
// Running an installed LilyPond over a .ly file with the accordion include
// file, and reading back the events table it makes LilyPond write.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "native/lilypond/sandbox.h"

namespace velmora::lilypond {

inline constexpr const char* kIncludeFileName = "accordion-export.ly";
inline constexpr const char* kEventsFileName = "events.tsv";
inline constexpr const char* kOutputBaseName = "out";
inline constexpr const char* kEventsVariable = "ACCORDION_EVENTS";
inline constexpr const char* kProgramVariable = "LILYPOND";
inline constexpr const char* kProgramName = "lilypond";

// Folders searched after PATH, in order.
const std::vector<std::string>& fixedFolders();

// Where LilyPond is looked for: the variables, then the fixed folders; and
// where its sandbox is.
struct SearchEnvironment {
  std::optional<std::string> lilypond;  // LILYPOND
  std::optional<std::string> path;      // PATH
  std::vector<std::string> folders = fixedFolders();
  std::vector<std::string> sandboxes = sandboxLocations();
};

// The largest events table read back (and so the largest file LilyPond may write).
inline constexpr uint64_t kEventsLimit = uint64_t(256) << 20;
SearchEnvironment processSearchEnvironment();

// LILYPOND taken as a path, then every PATH folder, then the fixed folders,
// each joined with "lilypond": the first that is a regular file (links
// followed). Whether it is executable is not tested.
std::optional<std::string> findLilypond(const SearchEnvironment& env);

// The events table of `lyPath`, or the command's failure string as the
// failure's message, with its code: "not-installed"; "no-sandbox" ("no-sandbox: "
// and why: LilyPond is never run outside its sandbox, sandbox.h); "timed-out"
// (it ran longer than the control's limit, three minutes by default);
// "cancelled"; "over-budget" ("over-budget: LilyPond needed more ..." and which
// budget: disk space, memory or processes); "failed" ("failed: ...", also
// "failed: not a regular file" for a pipe, device or socket, refused before
// anything opens it in a way that waits). Blocks until LilyPond ends: run it
// off the window's thread. The temporary folder is removed after every call
// and no process of the run outlives it.
Result<std::string> lilypondEvents(const std::string& lyPath, const RunControl& control = {});
Result<std::string> lilypondEvents(const std::string& lyPath, const SearchEnvironment& env, const RunControl& control = {});

}  // namespace velmora::lilypond
