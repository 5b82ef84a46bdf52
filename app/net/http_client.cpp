#include "net/http_client.hpp"

#include <curl/curl.h>
#include <fmt/core.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/address_policy.hpp"
#include "net/loggable_url.hpp"
#include "support/environment.hpp"
#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::app::net {

const base::Error ErrCanceled = base::Error::sentinel("context canceled");
const base::Error ErrDeadlineExceeded = base::Error::sentinel("context deadline exceeded");
const base::Error ErrReadingBody = base::Error::sentinel("reading body");
const base::Error ErrAddressNotPublic = base::Error::sentinel("not a public address");

namespace {

using base::equalsIgnoringCase;
using base::lowerAscii;
using base::trim;

// Header lines and libcurl's messages end in CR LF and pad with spaces and tabs.
constexpr std::string_view kBlanks = " \t\r\n";

// "Get", "Post", ...: how errors name the operation, as Go's HTTP client does.
std::string operationName(std::string_view method) {
  std::string name(method);
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    name[i] = i > 0 ? lowerAscii(c) : base::upperAscii(c);
  }
  return name;
}

// Header names are tokens; values may not break the line (that would let a value from
// outside add headers of its own).
bool validHeaderName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= ' ' || byte >= 0x7f || c == ':' || c == '"' || c == '(' || c == ')' || c == ',' ||
        c == '/' || c == ';' || c == '<' || c == '=' || c == '>' || c == '?' || c == '@' ||
        c == '[' || c == '\\' || c == ']' || c == '{' || c == '}') {
      return false;
    }
  }
  return true;
}

bool validHeaderValue(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Loopback never goes through a proxy from the environment (the local platform and the
// sign-in callback listen there); the environment's own no_proxy list still applies, as
// setting CURLOPT_NOPROXY replaces it.
std::string noProxyList() {
  std::string list;
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (std::string value = base::environment::get(name).value_or(""); !value.empty()) {
      list = std::move(value);
      break;
    }
  }
  if (trim(list, kBlanks) == "*") return list;
  if (!list.empty()) list += ',';
  return list + "localhost,127.0.0.0/8,::1";
}

// An address and port a connection may go to.
struct Endpoint {
  std::string address;
  long port = 0;
  bool operator==(const Endpoint&) const = default;
};

// The port libcurl uses for `proxy`: the one given, else 443 for an https:// proxy and
// 1080 for any other.
long proxyPort(const std::string& proxy) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, proxy.c_str(),
                              CURLU_DEFAULT_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return 0;
  }
  long port = 1080;
  char* part = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_PORT, &part, 0) == CURLUE_OK) {
    std::from_chars(part, part + std::char_traits<char>::length(part), port);
  } else if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &part, 0) == CURLUE_OK &&
             equalsIgnoringCase(part, "https")) {
    port = 443;
  }
  curl_free(part);
  return port;
}

// The proxies libcurl may take from the environment (it reads http_proxy only in lower
// case), at every address their names resolve to.
std::vector<Endpoint> environmentProxies() {
  std::vector<Endpoint> proxies;
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const std::string proxy = base::environment::get(name).value_or("");
    if (trim(proxy, kBlanks).empty()) continue;
    const long port = proxyPort(proxy);
    for (std::string& address : hostAddresses(proxy)) proxies.push_back({std::move(address), port});
  }
  return proxies;
}

// With Request::publicAddressesOnly: the proxies that may be connected to besides public
// addresses, and the first address refused.
struct AddressGuard {
  std::vector<Endpoint> proxies;
  std::string refused;
};

// CURLOPT_OPENSOCKETFUNCTION: libcurl calls it for each address it tries, after resolving
// and for every hop of a redirect, so nothing reaches a refused address. (`address->addr`
// is the start of storage large enough for the address's family.)
curl_socket_t openCheckedSocket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto& guard = *static_cast<AddressGuard*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && !isPublicAddress(address->addr)) {
    const Endpoint endpoint{addressText(address->addr), addressPort(address->addr)};
    if (std::ranges::find(guard.proxies, endpoint) == guard.proxies.end()) {
      if (guard.refused.empty()) guard.refused = endpoint.address;
      return CURL_SOCKET_BAD;
    }
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

bool isFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// What the callbacks collect while a transfer runs.
struct Exchange {
  Response response;
  size_t maxBodyBytes = 0;
  long status = 0;             // of the latest status line
  bool inHeaderBlock = false;  // between a status line and the blank line ending its headers
  bool headersDone = false;    // the final response's headers are complete
};

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  Response& response = exchange.response;
  const size_t length = size * count;
  const size_t room = exchange.maxBodyBytes - response.body.size();
  if (length <= room) {
    response.body.append(data, length);
    return length;
  }
  // A short count makes libcurl stop reading (CURLE_WRITE_ERROR); send() sees `truncated`
  // and returns the response. CURLOPT_MAXFILESIZE would miss chunked bodies.
  response.body.append(data, room);
  response.truncated = true;
  return room;
}

// Called for every header line of every response in a redirect chain (and for the
// trailers of a chunked body): only the block after the latest status line is kept.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  Response& response = exchange.response;
  const size_t length = size * count;
  const std::string_view line(data, length);

  if (line.starts_with("HTTP/")) {
    response.headers.clear();
    exchange.inHeaderBlock = true;
    exchange.headersDone = false;
    exchange.status = 0;
    if (const size_t space = line.find(' '); space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), exchange.status);
    }
    return length;
  }
  if (!exchange.inHeaderBlock) return length;

  const std::string_view content = trim(line, kBlanks);
  if (content.empty()) {
    exchange.inHeaderBlock = false;
    const bool followed =
        isFollowedRedirect(exchange.status) && !response.headerValues("Location").empty();
    exchange.headersDone = exchange.status >= 200 && !followed;
    return length;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous value.
    if (!response.headers.empty()) {
      std::string& value = response.headers.back().second;
      if (!value.empty()) value += ' ';
      value += content;
    }
    return length;
  }
  const size_t colon = content.find(':');
  if (colon == std::string_view::npos) return length;
  response.headers.emplace_back(std::string(trim(content.substr(0, colon), kBlanks)),
                                std::string(trim(content.substr(colon + 1), kBlanks)));
  return length;
}

// Owns the libcurl handles of one transfer: the easy handle, the header list it sends and
// the multi handle that drives it. The multi interface lets a cancellation wake the wait
// at once (curl_multi_wakeup); curl_easy_perform would only notice it at its next
// progress call, up to a second later on an idle connection.
class Transfer {
 public:
  Transfer() : easy_(curl_easy_init()), multi_(curl_multi_init()) {
    set(CURLOPT_ERRORBUFFER, errorText_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (attached_) curl_multi_remove_handle(multi_, easy_);
    if (multi_ != nullptr) curl_multi_cleanup(multi_);
    if (easy_ != nullptr) curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
  }

  bool valid() const { return easy_ != nullptr && multi_ != nullptr; }
  CURL* easy() const { return easy_; }

  // Options are set in a row; the first failure is kept and reported by setupError().
  template <typename Value>
  void set(CURLoption option, Value value) {
    if (easy_ != nullptr && setupError_ == CURLE_OK) {
      setupError_ = curl_easy_setopt(easy_, option, value);
    }
  }
  void addHeader(const std::string& line) {
    curl_slist* list = curl_slist_append(headers_, line.c_str());
    if (list == nullptr) {
      setupError_ = CURLE_OUT_OF_MEMORY;
      return;
    }
    headers_ = list;
  }
  void useHeaders() {
    if (headers_ != nullptr) set(CURLOPT_HTTPHEADER, headers_);
  }
  CURLcode setupError() const { return setupError_; }

  struct Outcome {
    CURLcode code = CURLE_OK;
    bool cancelled = false;
  };

  // Runs the transfer to its end, or until `cancel` fires.
  Outcome run(const std::optional<base::CancelToken>& cancel) {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) return {CURLE_FAILED_INIT};
    attached_ = true;
    // Unregistered when run() returns, before the handles are cleaned up.
    std::optional<std::stop_callback<std::function<void()>>> wake;
    if (cancel) {
      wake.emplace(cancel->stopToken(),
                   std::function<void()>([multi = multi_] { curl_multi_wakeup(multi); }));
    }
    for (int running = 1;;) {
      if (cancel && cancel->cancelled()) return {CURLE_ABORTED_BY_CALLBACK, true};
      CURLMcode status = curl_multi_perform(multi_, &running);
      if (status == CURLM_OK && running == 0) break;
      // libcurl shortens the wait to its own next timer (the request's time limit among them).
      if (status == CURLM_OK) status = curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
      if (status != CURLM_OK) {
        std::snprintf(errorText_, sizeof errorText_, "%s", curl_multi_strerror(status));
        return {CURLE_FAILED_INIT};
      }
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
        return {message->data.result};
      }
    }
    return {CURLE_FAILED_INIT};
  }

  // The detailed text libcurl left for the last failure, or its generic text for `code`.
  std::string errorText(CURLcode code) const {
    const std::string_view detail = trim(errorText_, kBlanks);
    return detail.empty() ? curl_easy_strerror(code) : std::string(detail);
  }

 private:
  CURL* easy_;
  CURLM* multi_;
  curl_slist* headers_ = nullptr;
  bool attached_ = false;
  CURLcode setupError_ = CURLE_OK;
  char errorText_[CURL_ERROR_SIZE + 1] = {};
};

CURLcode initLibcurl() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

}  // namespace

std::vector<std::string> Response::headerValues(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [headerName, value] : headers) {
    if (equalsIgnoringCase(headerName, name)) values.push_back(value);
  }
  return values;
}

base::Result<Response> send(const Request& request) {
  const std::string method = request.method.empty() ? "GET" : request.method;
  const auto failure = [&](std::string_view reason) {
    return fmt::format("{} {}: {}", operationName(method), base::quote(loggableUrl(request.url)),
                       reason);
  };

  for (const auto& [name, value] : request.headers) {
    // Only the name: the value may be a credential.
    if (!validHeaderName(name)) {
      return base::fail(
          failure(fmt::format("net/http: invalid header field name {}", base::quote(name))));
    }
    if (!validHeaderValue(value)) {
      return base::fail(
          failure(fmt::format("net/http: invalid header field value for {}", base::quote(name))));
    }
  }
  if (const CURLcode init = initLibcurl(); init != CURLE_OK) {
    return base::fail(failure(curl_easy_strerror(init)));
  }
  Transfer transfer;
  if (!transfer.valid()) return base::fail(failure(curl_easy_strerror(CURLE_FAILED_INIT)));

  Exchange exchange;
  exchange.maxBodyBytes = request.maxBodyBytes;
  transfer.set(CURLOPT_URL, request.url.c_str());
  // URLs come from outside: nothing but HTTP, neither at first nor after a redirect.
  transfer.set(CURLOPT_PROTOCOLS_STR, "http,https");
  transfer.set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  transfer.set(CURLOPT_NOSIGNAL, 1L);
  transfer.set(CURLOPT_FOLLOWLOCATION, 1L);
  transfer.set(CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.maxRedirects, 0)));
  transfer.set(CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  const std::string noProxy = noProxyList();
  transfer.set(CURLOPT_NOPROXY, noProxy.c_str());
  transfer.set(CURLOPT_WRITEFUNCTION, &onBody);
  transfer.set(CURLOPT_WRITEDATA, &exchange);
  transfer.set(CURLOPT_HEADERFUNCTION, &onHeader);
  transfer.set(CURLOPT_HEADERDATA, &exchange);
  AddressGuard guard;
  if (request.publicAddressesOnly) {
    guard.proxies = environmentProxies();
    transfer.set(CURLOPT_OPENSOCKETFUNCTION, &openCheckedSocket);
    transfer.set(CURLOPT_OPENSOCKETDATA, &guard);
  }

  const bool sendsBody =
      !request.body.empty() || method == "POST" || method == "PUT" || method == "PATCH";
  if (method == "HEAD") {
    transfer.set(CURLOPT_NOBODY, 1L);
  } else if (sendsBody) {
    transfer.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    transfer.set(CURLOPT_POSTFIELDS, request.body.data());
    if (method != "POST") transfer.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  } else if (method != "GET") {
    transfer.set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  bool hasContentType = false;
  bool hasExpect = false;
  for (const auto& [name, value] : request.headers) {
    hasContentType = hasContentType || equalsIgnoringCase(name, "Content-Type");
    hasExpect = hasExpect || equalsIgnoringCase(name, "Expect");
    // libcurl drops a header given as "Name:"; "Name;" sends it with an empty value.
    transfer.addHeader(value.empty() ? name + ";" : fmt::format("{}: {}", name, value));
  }
  // libcurl would label any body a form; the caller says what it sends.
  if (sendsBody && !hasContentType) transfer.addHeader("Content-Type:");
  // No 100-continue round trip before larger bodies.
  if (!hasExpect) transfer.addHeader("Expect:");
  transfer.useHeaders();
  if (transfer.setupError() != CURLE_OK) {
    return base::fail(failure(curl_easy_strerror(transfer.setupError())));
  }

  const Transfer::Outcome outcome = transfer.run(request.cancel);
  if (outcome.cancelled) {
    const base::Error& cause = request.cancel->reason() == base::CancelReason::DeadlineExceeded
                                   ? ErrDeadlineExceeded
                                   : ErrCanceled;
    return base::fail(base::Error::wrap(cause, failure(cause.message())));
  }
  const bool cutAtLimit = outcome.code == CURLE_WRITE_ERROR && exchange.response.truncated;
  if (outcome.code == CURLE_COULDNT_CONNECT && !guard.refused.empty()) {
    return base::fail(base::Error::wrap(
        ErrAddressNotPublic,
        failure(fmt::format("refusing to connect to {}: not a public address", guard.refused))));
  }
  if (outcome.code == CURLE_OPERATION_TIMEDOUT) {
    const std::string reason =
        fmt::format("context deadline exceeded (Client.Timeout exceeded while {})",
                    exchange.headersDone ? "reading body" : "awaiting headers");
    return base::fail(base::Error::wrap(exchange.headersDone ? ErrReadingBody : ErrDeadlineExceeded,
                                        failure(reason)));
  }
  if (outcome.code == CURLE_TOO_MANY_REDIRECTS) {
    return base::fail(
        failure(fmt::format("stopped after {} redirects", std::max(request.maxRedirects, 0))));
  }
  if (outcome.code != CURLE_OK && !cutAtLimit) {
    const std::string reason = failure(transfer.errorText(outcome.code));
    if (exchange.headersDone) return base::fail(base::Error::wrap(ErrReadingBody, reason));
    return base::fail(reason);
  }

  Response response = std::move(exchange.response);
  curl_easy_getinfo(transfer.easy(), CURLINFO_RESPONSE_CODE, &response.status);
  const char* effectiveUrl = nullptr;
  if (curl_easy_getinfo(transfer.easy(), CURLINFO_EFFECTIVE_URL, &effectiveUrl) == CURLE_OK &&
      effectiveUrl != nullptr) {
    response.effectiveUrl = effectiveUrl;
  }
  return response;
}

}  // namespace morvek::app::net
