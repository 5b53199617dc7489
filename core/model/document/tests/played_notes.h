// Notes of a read score as (tick, length, pitch), for comparing a reading
// with the notes a fixture expects.
#pragma once

#include <ostream>
#include <vector>

#include "core/model/document/imported_score.h"

namespace velmora::testing {

struct Played {
  double tick, dur;
  int pitch;
  bool operator==(const Played&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Played& p) {
  return os << "{" << p.tick << ", " << p.dur << ", " << p.pitch << "}";
}

inline std::vector<Played> played(const ImportedScore& s) {
  std::vector<Played> out;
  out.reserve(s.notes.size());
  for (const auto& n : s.notes) out.push_back({n.tick, n.dur, n.pitch});
  return out;
}

}  // namespace velmora::testing
