/*
 * Finds the root files of a zipped score by scanning the decoded container text for quoted
 * full-path values, without building an element tree.
 */
#include "core/import/xml/container.h"

#include <cctype>

#include "core/import/xml/xml.h"

namespace velmora {

std::vector<std::string> containerFullPaths(std::string_view container) {
  std::vector<std::string> out;
  auto blank = [&](size_t i) { return i < container.size() && std::isspace(static_cast<unsigned char>(container[i])); };
  for (size_t from = container.find("full-path"); from != std::string_view::npos;
       from = container.find("full-path", from + 1)) {
    size_t i = from + 9;
    while (blank(i)) ++i;
    // Gives up on this occurrence only; the scan goes on one character after its start.
    if (i >= container.size() || container[i] != '=') continue;
    ++i;
    while (blank(i)) ++i;
    if (i >= container.size() || container[i] != '"') continue;
    size_t close = container.find('"', i + 1);
    // With no quote left in the text, a later occurrence could not be complete either.
    if (close == std::string_view::npos) break;
    out.emplace_back(container.substr(i + 1, close - i - 1));
  }
  return out;
}

std::optional<std::vector<std::string>> containerRootFiles(const ZipEntries& entries) {
  const Bytes* container = findEntry(entries, "META-INF/container.xml");
  if (!container) return std::nullopt;
  return containerFullPaths(decodeXmlText(*container));
}

}  // namespace velmora
