#include "native/account/service.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/text.h"
#include "native/shell/desktop_window.h"

namespace velmora::account {

namespace {

const Failure kBadUrl{"", "bad-url"};
const Failure kOffline{"", "offline"};

// An answer longer than this is not one of the service's small JSON objects.
constexpr size_t kMostAnswer = size_t(4) << 20;

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct BodyReader {
  const std::vector<std::string_view>* pieces;
  size_t piece = 0;
  size_t offset = 0;

  static size_t read(char* buffer, size_t size, size_t count, void* data) {
    auto* self = static_cast<BodyReader*>(data);
    const size_t room = size * count;
    size_t filled = 0;
    while (filled < room && self->piece < self->pieces->size()) {
      std::string_view rest = (*self->pieces)[self->piece].substr(self->offset);
      const size_t n = std::min(room - filled, rest.size());
      std::memcpy(buffer + filled, rest.data(), n);
      filled += n;
      self->offset += n;
      if (self->offset == (*self->pieces)[self->piece].size()) {
        ++self->piece;
        self->offset = 0;
      }
    }
    return filled;
  }
};

size_t collectAnswer(char* data, size_t size, size_t count, void* out) {
  auto* answer = static_cast<std::string*>(out);
  const size_t n = size * count;
  if (answer->size() + n > kMostAnswer) return 0;  // ends the transfer
  answer->append(data, n);
  return n;
}

bool offline(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

}  // namespace

std::string userAgent() { return std::string(shell::kProductName) + "/" + shell::kVersion; }

Result<std::string> serviceUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string scheme = toLower(base.substr(0, 8));
  if (!startsWith(scheme, "https://") && !startsWith(scheme, "http://")) return kBadUrl;
  std::string url = std::string(base) + std::string(path);
  // The address must parse as a whole and name a host.
  initialiseCurl();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return kBadUrl;
  char* host = nullptr;
  const bool named = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0];
  curl_free(host);
  if (!named) return kBadUrl;
  return url;
}

Result<Answer> postJson(const std::string& url, const std::vector<std::string_view>& body,
                        std::chrono::milliseconds timeout, const ServiceOptions& options) {
  initialiseCurl();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Failure{"", "failed: the HTTP client could not start"};
  CURL* c = curl.get();
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const char* header : {"Content-Type: application/json", "Accept: application/json", "Expect:"})
    headers.reset(curl_slist_append(headers.release(), header));

  curl_off_t size = 0;
  for (std::string_view piece : body) size += curl_off_t(piece.size());
  BodyReader reader{&body};
  std::string answer;
  char reason[CURL_ERROR_SIZE] = "";
  const std::string agent = userAgent();

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &BodyReader::read);
  curl_easy_setopt(c, CURLOPT_READDATA, &reader);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on worker threads
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collectAnswer);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, reason);

  const CURLcode sent = curl_easy_perform(c);
  if (sent != CURLE_OK) {
    if (offline(sent)) return kOffline;
    return Failure{"", std::string("failed: ") + (reason[0] ? reason : curl_easy_strerror(sent))};
  }
  Answer out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (out.status >= 500) return kOffline;
  Json parsed = Json::parse(answer, nullptr, false);
  if (!parsed.is_discarded()) out.body = std::move(parsed);
  return out;
}

}  // namespace velmora::account
