// Zip archive bytes, read with small limits so that a bomb is refused quickly.
#include <cstdlib>

#include "core/zip/zip.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora;
  ZipLimits limits;
  limits.maxEntries = 1000;
  limits.maxTotalBytes = size_t(64) << 20;
  auto entries = readZip(fuzz::bytesOf(data, size), limits);
  if (!entries.ok()) {
    if (entries.failure().code != "bad-zip") std::abort();
    return 0;
  }
  size_t total = 0;
  for (const auto& [name, bytes] : *entries) total += bytes.size();
  if (entries->size() > limits.maxEntries || total > limits.maxTotalBytes) std::abort();
  // What was read writes back and reads again to the same entries.
  auto again = readZip(writeZip(*entries), limits);
  if (!again.ok() || *again != *entries) std::abort();
  return 0;
}
