/*
 * Chains the two halves of the import: a failed run's failure becomes the result, otherwise its
 * events table is read.
 */
#include "native/lilypond/lilypond_import.h"

#include "core/import/lilypond/lilypond_events.h"
#include "native/lilypond/runner.h"

namespace velmora::lilypond {

ImportResult importLilypondFile(const std::string& path, const RunControl& control) {
  Result<std::string> table = lilypondEvents(path, control);
  if (!table.ok()) return table.failure();
  return readLilyPondEvents(*table);
}

}  // namespace velmora::lilypond
