#pragma once
// The interface's files, stored in the program compressed with Brotli and
// served decompressed to the web view.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/text.h"

namespace velmora::shell {

struct StoredAsset {
  const char* path;  // "/index.html", "/assets/..."
  const char* data;  // Brotli stream
  size_t size;
  size_t originalSize;
};

// Made at build time from ui/dist (or the placeholder page) by asset_pack.
std::span<const StoredAsset> storedAssets();

struct ServedAsset {
  std::string mimeType;
  Bytes body;
};

// The asset at `path` ("/" is "/index.html"; a query or fragment is ignored),
// decompressed; none when there is no such asset or it does not decompress.
std::optional<ServedAsset> loadAsset(std::string_view path);

std::string mimeTypeOf(std::string_view path);

}  // namespace velmora::shell
