// The XML reader and the walks over its tree.
#include <cstdlib>

#include "core/import/xml/xml.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  auto doc = parseXml(fuzz::textOf(data, size));
  if (!doc.ok()) {
    if (doc.failure().code != "xml") std::abort();
    return 0;
  }
  const XmlElement* root = &*doc;
  if (!root->children.empty()) {
    const std::string& first = root->children.front().name;
    if (descendants(root, first).empty()) std::abort();
    (void)childrenNamed(root, first);
    (void)numberAt(root, first);
    (void)textAt(root, first, first);
  }
  for (const auto& [name, value] : root->attrs)
    if (attrOf(root, name) == nullptr) std::abort();
  return 0;
}
