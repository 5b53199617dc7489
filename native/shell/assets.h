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

// Sent with every answer of the app's URLs. WebAssembly needs
// 'wasm-unsafe-eval' to compile; the page never changes its base address,
// submits no forms and is never shown inside another page's frame.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; media-src 'self' blob:; "
    "script-src 'self' 'wasm-unsafe-eval'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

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
