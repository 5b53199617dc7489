#include "native/lilypond/lilypond_import.h"

#include "core/import/lilypond/lilypond_events.h"
#include "native/lilypond/runner.h"

namespace velmora::lilypond {

ImportResult importLilypondFile(const std::string& path) {
  Result<std::string> table = lilypondEvents(path);
  if (!table.ok()) return table.failure();
  return readLilyPondEvents(*table);
}

}  // namespace velmora::lilypond
