/*
 * Looks up an interface file by its URL path in the packed asset table and answers it decompressed
 * with its MIME type. The query or fragment is cut off first, and the cleaned path serves both the
 * lookup and the type. An unknown path and a failed decompression both give nullopt.
 */
#include "native/shell/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <utility>

namespace velmora::shell {

std::string mimeTypeOf(std::string_view path) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".wasm", "application/wasm"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".otf", "font/otf"},
      {".ttf", "font/ttf"},
      {".flac", "audio/flac"},
      {".txt", "text/plain; charset=utf-8"},
      {".md", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  std::string lower = toLower(path);
  // Matches on the end of the lowercased path, so "/A.PNG" gives image/png.
  for (const auto& [ext, type] : kTypes)
    if (endsWith(lower, ext)) return type;
  return "application/octet-stream";
}

std::optional<ServedAsset> loadAsset(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty() || path == "/") path = "/index.html";
  auto assets = storedAssets();
  auto found = std::find_if(assets.begin(), assets.end(), [&](const StoredAsset& a) { return a.path == path; });
  if (found == assets.end()) return std::nullopt;
  // The one-shot decoder cannot grow its output, so the body has its full size beforehand.
  // `decoded` passes in that capacity and comes back as the bytes written.
  ServedAsset served{mimeTypeOf(path), Bytes(found->originalSize)};
  size_t decoded = served.body.size();
  if (BrotliDecoderDecompress(found->size, reinterpret_cast<const uint8_t*>(found->data), &decoded,
                              served.body.data()) != BROTLI_DECODER_RESULT_SUCCESS ||
      decoded != found->originalSize)
    return std::nullopt;
  return served;
}

}  // namespace velmora::shell
