#pragma once
// Bytes that travel between the page and the shell outside the bridge's
// messages: a 20 MB file as message text would take seconds to copy into the
// page. The shell keeps them under a one-time random token; the page fetches
// a file's bytes from, or sends bytes to, the app's own URL "/blob/TOKEN"
// (see desktop.cpp). A token is good for one use and a limited time.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/text.h"

namespace velmora::shell {

using BlobClock = std::chrono::steady_clock;

// Why a token finds nothing.
inline constexpr const char* kNoBlob = "no bytes under this token (unknown, used or expired)";

// 32 lowercase hexadecimal digits from the system's random source (128
// bits); none when that source fails.
std::optional<std::string> newBlobToken();

// Whether `text` has the form of a token, so that nothing else is looked up.
bool isBlobToken(std::string_view text);

// The token of a blob URL path ("/blob/TOKEN"), or none.
std::optional<std::string> blobTokenOfPath(std::string_view path);

class BlobStore {
 public:
  explicit BlobStore(BlobClock::duration lifetime) : lifetime_(lifetime) {}

  // Keeps `bytes` and answers their new token; none (nothing kept) when no
  // token can be made.
  std::optional<std::string> put(Bytes bytes, BlobClock::time_point now = BlobClock::now());

  // The bytes under `token`, which are forgotten; none for a token never
  // given, already used or expired.
  std::optional<Bytes> take(std::string_view token, BlobClock::time_point now = BlobClock::now());

  // Forgets whatever has outlived its time.
  void dropExpired(BlobClock::time_point now = BlobClock::now());

  size_t count() const { return blobs_.size(); }
  BlobClock::duration lifetime() const { return lifetime_; }

 private:
  struct Blob {
    Bytes bytes;
    BlobClock::time_point expires;
  };
  BlobClock::duration lifetime_;
  std::map<std::string, Blob, std::less<>> blobs_;
};

}  // namespace velmora::shell
