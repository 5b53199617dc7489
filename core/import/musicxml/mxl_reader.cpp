// Compressed MusicXML: a zip archive whose container names the score.
#include <cctype>

#include "core/import/musicxml/musicxml_reader.h"
#include "core/import/xml/xml.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

// No score needs more than this once inflated (the largest real scores
// inflate to a few tens of megabytes); a larger archive is refused rather
// than filling memory.
constexpr size_t kMaxInflatedScore = size_t(64) << 20;

// The first full-path="..." of the container, found as text.
std::optional<std::string> containerRootfile(std::string_view container) {
  size_t from = 0;
  while ((from = container.find("full-path", from)) != std::string_view::npos) {
    size_t i = from + 9;
    from = i;
    while (i < container.size() && std::isspace(static_cast<unsigned char>(container[i]))) ++i;
    if (i >= container.size() || container[i] != '=') continue;
    ++i;
    while (i < container.size() && std::isspace(static_cast<unsigned char>(container[i]))) ++i;
    if (i >= container.size() || container[i] != '"') continue;
    size_t close = container.find('"', i + 1);
    if (close == std::string_view::npos) continue;
    return std::string(container.substr(i + 1, close - i - 1));
  }
  return std::nullopt;
}

}  // namespace

ImportResult readMxl(ByteView bytes) {
  ZipLimits limits;
  limits.maxTotalBytes = kMaxInflatedScore;
  auto entries = readZip(bytes, limits);
  if (!entries) return ImportError{"bad-mxl", "not a compressed MusicXML file"};

  std::optional<std::string> name;
  if (const Bytes* container = findEntry(*entries, "META-INF/container.xml")) {
    name = containerRootfile(decodeXmlText(*container));
  } else {
    for (const auto& [entryName, content] : *entries) {
      std::string lower = toLower(entryName);
      if (!startsWith(entryName, "META-INF") && (endsWith(lower, ".musicxml") || endsWith(lower, ".xml"))) {
        name = entryName;
        break;
      }
    }
  }
  const Bytes* score = name ? findEntry(*entries, *name) : nullptr;
  if (!score) return ImportError{"bad-mxl", "score file is missing in the archive"};
  std::string decoded;  // only when the entry is not UTF-8 as it stands
  return readMusicXml(xmlTextOf(*score, decoded));
}

}  // namespace velmora
