// Compressed MusicXML: a zip archive whose container names the score.
#include "core/import/musicxml/musicxml_reader.h"
#include "core/import/xml/container.h"
#include "core/import/xml/xml.h"
#include "core/zip/zip.h"

namespace velmora {

namespace {

// No score needs more than this once inflated (the largest real scores
// inflate to a few tens of megabytes); a larger archive is refused rather
// than filling memory.
constexpr size_t kMaxInflatedScore = size_t(64) << 20;

}  // namespace

ImportResult readMxl(ByteView bytes) {
  ZipLimits limits;
  limits.maxTotalBytes = kMaxInflatedScore;
  auto entries = readZip(bytes, limits);
  if (!entries) return ImportError{"bad-mxl", "not a compressed MusicXML file"};

  std::optional<std::string> name;
  if (auto roots = containerRootFiles(*entries)) {
    if (!roots->empty()) name = roots->front();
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
