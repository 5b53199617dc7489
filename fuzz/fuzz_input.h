#pragma once
// What every fuzz target shares: the input as bytes or text, and a check that
// a reader's result keeps the promises every caller relies on.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "core/base/text.h"
#include "core/model/document/imported_score.h"

namespace velmora::fuzz {

inline ByteView bytesOf(const uint8_t* data, size_t size) { return ByteView(data, size); }
inline std::string_view textOf(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// A reader either fails with a message or gives notes that are in order, in
// range and at least one tick long; anything else is a fault worth a crash.
inline void checkImported(const ImportResult& r) {
  if (!r.ok()) {
    if (r.failure().message.empty()) std::abort();  // the code may be empty, the message never
    return;
  }
  const auto& notes = r->notes;
  for (size_t i = 0; i < notes.size(); ++i) {
    const auto& n = notes[i];
    bool sound = n.dur >= 1 && n.pitch >= 0 && n.pitch <= 127 && n.tick >= 0;
    bool inOrder = i == 0 || notes[i - 1].tick < n.tick || (notes[i - 1].tick == n.tick && notes[i - 1].pitch <= n.pitch);
    if (!sound || !inOrder) {
      std::fprintf(stderr, "note %zu of %zu: tick %g dur %g pitch %d%s\n", i, notes.size(), n.tick, n.dur, n.pitch,
                   inOrder ? "" : " (out of order)");
      std::abort();
    }
  }
}

}  // namespace velmora::fuzz
