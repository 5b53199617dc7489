/*
 * Sorts first, so entries at one tick are neighbours and comparing with the last kept entry finds
 * each duplicate.
 */
#pragma once
#include <algorithm>

namespace velmora {

template <class T>
std::vector<T> dedupeByTick(std::vector<T> list) {
  std::stable_sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.tick < b.tick; });
  std::vector<T> out;
  out.reserve(list.size());
  for (auto& e : list) {
    if (!out.empty() && out.back().tick == e.tick) out.back() = std::move(e);
    else out.push_back(std::move(e));
  }
  return out;
}

}  // namespace velmora
