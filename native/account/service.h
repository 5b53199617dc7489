#pragma once
// Requests to the online service: a POST of a JSON body to a path under the
// service's base URL, answered by a status and, where it is JSON, a body.
// Certificates are verified; redirects are never followed, so a request
// (and the token in its body) goes to the address it was made for or nowhere.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace velmora::account {

// How requests are made: the whole-request time-outs of the account requests
// and of a submission, and the certificate authorities to trust (empty: the
// system's). Tests shorten the time-outs and bring an authority of their own.
struct ServiceOptions {
  std::chrono::milliseconds accountTimeout{15000};
  std::chrono::milliseconds submitTimeout{90000};
  std::string caFile;
};

// "Velmora/0.2.0"
std::string userAgent();

// `base` without its trailing "/" followed by `path`; "bad-url" unless the
// base is an http:// or https:// address that makes a usable URL.
Result<std::string> serviceUrl(std::string_view base, std::string_view path);

struct Answer {
  long status = 0;
  std::optional<Json> body;  // none when the body is not JSON
};

// Posts the body, given as pieces sent one after another (a submission's
// project data is never copied into one string with the rest). Failure:
// "offline" when no connection could be made, the time ran out or the
// connection broke, and for any status of 500 or more; else "failed: " and
// the client's reason (a refused certificate, a malformed answer, an answer
// larger than 256 kB...).
Result<Answer> postJson(const std::string& url, const std::vector<std::string_view>& body,
                        std::chrono::milliseconds timeout, const ServiceOptions& options);

}  // namespace velmora::account
