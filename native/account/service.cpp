/*
 * Requests to the service are made through libcurl, which is opened at run time on the first call
 * that needs it and then kept for the life of the process. serviceUrl joins and checks an address;
 * postJson sends a body to it in pieces and sorts the outcome into an answer, "offline" or a
 * reason. Both reach the library through the one shared table of entry points, which the deleters
 * also carry to release its handles. During a transfer the library calls back into BodyReader for
 * the bytes to send and into collectAnswer for those received.
 */
#include "native/account/service.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "core/base/text.h"
#include "native/shell/desktop_window.h"

namespace velmora::account {

namespace {

const Failure kBadUrl{"", "bad-url"};
const Failure kOffline{"", "offline"};

// An answer longer than this is not one of the service's small JSON objects
// (tokens of a few kilobytes); it is refused, never stored.
constexpr size_t kMostAnswer = size_t(256) << 10;
const Failure kAnswerTooLarge{"", "failed: the service's answer is larger than 256 kB"};

// libcurl, and OpenSSL with it, is loaded when the service is first asked
// for, not with the program: a dozen libraries the window's start would
// otherwise wait for, for a feature most sessions never use. The header's
// declarations give each entry its type.
struct Curl {
  decltype(&::curl_global_init) globalInit;
  decltype(&::curl_easy_init) easyInit;
  decltype(&::curl_easy_setopt) easySetopt;
  decltype(&::curl_easy_perform) easyPerform;
  decltype(&::curl_easy_getinfo) easyGetinfo;
  decltype(&::curl_easy_strerror) easyStrerror;
  decltype(&::curl_easy_cleanup) easyCleanup;
  decltype(&::curl_slist_append) slistAppend;
  decltype(&::curl_slist_free_all) slistFreeAll;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) urlSet;
  decltype(&::curl_url_get) urlGet;
  decltype(&::curl_url_cleanup) urlCleanup;
  decltype(&::curl_free) free;
};

// The loaded library, or why it could not be loaded.
const Result<const Curl*>& loadCurl() {
  // The initializer of a local static runs once even when several threads arrive together, which
  // also keeps the global set-up to a single run. A failure is kept as well, so a missing library
  // is not looked for again until the program restarts.
  static const Result<const Curl*> loaded = []() -> Result<const Curl*> {
    // The handle is never closed, because the pointers taken from it stay in use until the program
    // ends.
    void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
      return Failure{"", std::string("failed: the HTTP client (libcurl) could not be loaded: ") + ::dlerror()};
    // Static, because the result holds only a pointer to it.
    static Curl curl;
    bool complete = true;
    // Each entry is cast to the type of its own field. One missing name turns `complete` false for
    // good, so a table with a null entry is never handed out.
    const auto find = [&](auto& entry, const char* name) {
      entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(::dlsym(library, name));
      complete = complete && entry != nullptr;
    };
    find(curl.globalInit, "curl_global_init");
    find(curl.easyInit, "curl_easy_init");
    find(curl.easySetopt, "curl_easy_setopt");
    find(curl.easyPerform, "curl_easy_perform");
    find(curl.easyGetinfo, "curl_easy_getinfo");
    find(curl.easyStrerror, "curl_easy_strerror");
    find(curl.easyCleanup, "curl_easy_cleanup");
    find(curl.slistAppend, "curl_slist_append");
    find(curl.slistFreeAll, "curl_slist_free_all");
    find(curl.url, "curl_url");
    find(curl.urlSet, "curl_url_set");
    find(curl.urlGet, "curl_url_get");
    find(curl.urlCleanup, "curl_url_cleanup");
    find(curl.free, "curl_free");
    if (!complete) return Failure{"", "failed: the HTTP client (libcurl) is too old"};
    // The library's global set-up has to come before its other calls, and it does, since the table
    // can only be reached through here.
    curl.globalInit(CURL_GLOBAL_DEFAULT);
    return &curl;
  }();
  return loaded;
}

// Feeds the body pieces to the library as one stream, remembering the place between calls. With
// pieces "abc" and "defg" and room for 5 bytes, the first call gives "abcde" and leaves piece 1,
// offset 2; the second gives "fg"; a third would give 0, the end.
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
      // An empty piece meets this at once and is stepped over, so it cannot be mistaken for the
      // end of the body.
      if (self->offset == (*self->pieces)[self->piece].size()) {
        ++self->piece;
        self->offset = 0;
      }
    }
    return filled;
  }
};

struct AnswerText {
  std::string text;
  bool tooLarge = false;
};

size_t collectAnswer(char* data, size_t size, size_t count, void* out) {
  auto* answer = static_cast<AnswerText*>(out);
  const size_t n = size * count;
  // The limit is tested before the block is added, so the text never grows past 262144 bytes. With
  // 262000 held, a block of 500 is refused whole, while one of 144 still fits.
  if (answer->text.size() + n > kMostAnswer) {
    answer->tooLarge = true;
    // A count other than the one received makes the library stop with a write error. The flag lets
    // postJson tell this case from other write errors.
    return 0;  // ends the transfer
  }
  answer->text.append(data, n);
  return n;
}

// These are the codes for a connection that could not be made, broke or ran out of time. A refused
// certificate is not among them, so it reaches the user as "failed: " with a reason.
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

// The deleters carry the table because the release functions are known only as loaded pointers.
struct EasyDeleter {
  const Curl* curl;
  void operator()(CURL* c) const { curl->easyCleanup(c); }
};
struct ListDeleter {
  const Curl* curl;
  void operator()(curl_slist* l) const { curl->slistFreeAll(l); }
};
struct UrlDeleter {
  const Curl* curl;
  void operator()(CURLU* u) const { curl->urlCleanup(u); }
};

}  // namespace

std::string userAgent() { return std::string(shell::kProductName) + "/" + shell::kVersion; }

Result<std::string> serviceUrl(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  const std::string scheme = toLower(base.substr(0, 8));
  if (!startsWith(scheme, "https://") && !startsWith(scheme, "http://")) return kBadUrl;
  std::string url = std::string(base) + std::string(path);
  // The address must parse as a whole and name a host.
  const Result<const Curl*>& loaded = loadCurl();
  if (!loaded.ok()) return loaded.failure();
  const Curl& curl = *loaded.value();
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl.url(), UrlDeleter{&curl});
  if (!parsed || curl.urlSet(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return kBadUrl;
  char* host = nullptr;
  // The library allocates the host text, so its first character must be looked at before the text
  // is freed on the next line.
  const bool named = curl.urlGet(parsed.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host && host[0];
  curl.free(host);
  if (!named) return kBadUrl;
  return url;
}

Result<Answer> postJson(const std::string& url, const std::vector<std::string_view>& body,
                        std::chrono::milliseconds timeout, const ServiceOptions& options) {
  const Result<const Curl*>& loaded = loadCurl();
  if (!loaded.ok()) return loaded.failure();
  const Curl& curl = *loaded.value();
  std::unique_ptr<CURL, EasyDeleter> easy(curl.easyInit(), EasyDeleter{&curl});
  if (!easy) return Failure{"", "failed: the HTTP client could not start"};
  CURL* c = easy.get();
  // The transfer uses this list without copying it, so it has to live until the request has run.
  std::unique_ptr<curl_slist, ListDeleter> headers(nullptr, ListDeleter{&curl});
  // "Expect:" with no value removes a header the library may add by itself to larger posts, which
  // makes it wait for the server's go-ahead before sending the body. Each append returns the head
  // of the list, hence the release and reset.
  for (const char* header : {"Content-Type: application/json", "Accept: application/json", "Expect:"})
    headers.reset(curl.slistAppend(headers.release(), header));

  curl_off_t size = 0;
  // The total is given up front so that the body goes out with a known length. It must equal what
  // BodyReader delivers, so both work from the same pieces.
  for (std::string_view piece : body) size += curl_off_t(piece.size());
  BodyReader reader{&body};
  AnswerText answer;
  char reason[CURL_ERROR_SIZE] = "";
  const std::string agent = userAgent();

  curl.easySetopt(c, CURLOPT_URL, url.c_str());
  // A second barrier besides serviceUrl: the library itself refuses any other scheme.
  curl.easySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easySetopt(c, CURLOPT_POST, 1L);
  curl.easySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, size);
  curl.easySetopt(c, CURLOPT_READFUNCTION, &BodyReader::read);
  curl.easySetopt(c, CURLOPT_READDATA, &reader);
  curl.easySetopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl.easySetopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl.easySetopt(c, CURLOPT_TIMEOUT_MS, long(timeout.count()));
  curl.easySetopt(c, CURLOPT_NOSIGNAL, 1L);  // runs on worker threads
  // A redirect therefore comes back as an ordinary answer with its 3xx status, and the callers
  // judge it like any other.
  curl.easySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl.easySetopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  // The value 2 asks that the certificate match the host name; checking the issuer is the separate
  // option above.
  curl.easySetopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.caFile.empty()) curl.easySetopt(c, CURLOPT_CAINFO, options.caFile.c_str());
  curl.easySetopt(c, CURLOPT_WRITEFUNCTION, collectAnswer);
  curl.easySetopt(c, CURLOPT_WRITEDATA, &answer);
  curl.easySetopt(c, CURLOPT_ERRORBUFFER, reason);

  const CURLcode sent = curl.easyPerform(c);
  // Looked at before the result code, which would otherwise report only a general write error.
  if (answer.tooLarge) return kAnswerTooLarge;
  if (sent != CURLE_OK) {
    if (offline(sent)) return kOffline;
    // The buffer holds the more detailed text when the library wrote one; otherwise the general
    // text for the code is used.
    return Failure{"", std::string("failed: ") + (reason[0] ? reason : curl.easyStrerror(sent))};
  }
  Answer out;
  curl.easyGetinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  if (out.status >= 500) return kOffline;
  // Parsing without exceptions marks bad text as discarded. The answer then has a status and no
  // body, so a 401 with an HTML page is still recognised as a 401.
  Json parsed = Json::parse(answer.text, nullptr, false);
  if (!parsed.is_discarded()) out.body = std::move(parsed);
  return out;
}

}  // namespace velmora::account
