/*
 * Makes random tokens and keeps byte blobs under them for a limited time. A blob put in the store
 * can be taken once, by its token, before its lifetime runs out. There is no timer: put and take
 * each drop expired entries before doing their own work, so an idle store holds its blobs until
 * the next call.
 */
#include "native/shell/blobs.h"

#include <sys/random.h>

#include <cerrno>

namespace velmora::shell {

namespace {

constexpr size_t kTokenBytes = 16;
constexpr std::string_view kBlobPrefix = "/blob/";

}  // namespace

std::optional<std::string> newBlobToken() {
  uint8_t random[kTokenBytes];
  size_t filled = 0;
  while (filled < kTokenBytes) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, hence the loop.
    ssize_t n = ::getrandom(random + filled, kTokenBytes - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    // Without the system's random source no token may be made at all.
    if (n < 0) return std::nullopt;
    filled += size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  token.reserve(2 * kTokenBytes);
  for (uint8_t b : random) {
    // High half first: 0xa7 becomes "a7", so 16 bytes give 32 characters.
    token += kHex[b >> 4];
    token += kHex[b & 15];
  }
  return token;
}

// Uppercase digits are refused, matching what newBlobToken writes.
bool isBlobToken(std::string_view text) {
  if (text.size() != 2 * kTokenBytes) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::optional<std::string> blobTokenOfPath(std::string_view path) {
  if (!startsWith(path, kBlobPrefix)) return std::nullopt;
  std::string_view token = path.substr(kBlobPrefix.size());
  if (!isBlobToken(token)) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> BlobStore::put(Bytes bytes, BlobClock::time_point now) {
  dropExpired(now);
  std::optional<std::string> token = newBlobToken();
  if (token) blobs_[*token] = Blob{std::move(bytes), now + lifetime_};
  return token;
}

std::optional<Bytes> BlobStore::take(std::string_view token, BlobClock::time_point now) {
  dropExpired(now);
  auto found = blobs_.find(token);
  if (found == blobs_.end()) return std::nullopt;
  Bytes bytes = std::move(found->second.bytes);
  blobs_.erase(found);
  return bytes;
}

void BlobStore::dropExpired(BlobClock::time_point now) {
  for (auto it = blobs_.begin(); it != blobs_.end();) {
    // A blob expires at the exact end of its lifetime: put at 0 s for 60 s, it is gone at 60 s.
    if (it->second.expires <= now) it = blobs_.erase(it);
    else ++it;
  }
}

}  // namespace velmora::shell
