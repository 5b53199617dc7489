#pragma once
// The container of a zipped score (.mxl, .mscz): META-INF/container.xml names
// the archive's root files, the score first.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip/zip.h"

namespace velmora {

// Every full-path="..." value of a container, in order, found as text (the
// container is not otherwise parsed).
std::vector<std::string> containerFullPaths(std::string_view container);

// The root files META-INF/container.xml of `entries` names, in order, the
// container read in the encoding its byte order mark gives (UTF-8 or UTF-16);
// none when the archive has no container.
std::optional<std::vector<std::string>> containerRootFiles(const ZipEntries& entries);

}  // namespace velmora
