#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/cancel.hpp"
#include "support/error.hpp"

namespace morvek::app::net {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;   // sent as given
  std::string body;  // sent when not empty (or when the method is POST/PUT/PATCH)
  std::chrono::milliseconds timeout{10'000};  // the whole exchange: connect, send, read
  size_t maxBodyBytes = 5 * 1024 * 1024;      // what lies beyond is not read
  int maxRedirects = 10;
  std::optional<base::CancelToken> cancel;  // aborts the exchange when it fires
  // Connect only to public addresses (see isPublicAddress in address_policy.hpp), for URLs
  // that come from outside. Every connection libcurl opens is checked, so a name resolving
  // to such an address and a redirect to one are refused too. A proxy named in the
  // environment stays reachable wherever it is: it is the user's own choice, and it is the
  // proxy that then connects to the target.
  bool publicAddressesOnly = false;
};

struct Response {
  long status = 0;
  Headers headers;         // of the final response of a redirect chain, in order
  std::string body;        // at most maxBodyBytes
  bool truncated = false;  // the body went on past the limit
  std::string effectiveUrl;

  // Every value of a header (names compared without regard to case), e.g. all Set-Cookie.
  std::vector<std::string> headerValues(std::string_view name) const;
};

// Causes of transport errors that callers tell apart with base::is(err, ErrX).
extern const base::Error ErrCanceled;          // request.cancel fired
extern const base::Error ErrDeadlineExceeded;  // request.timeout, or the token's deadline, passed
// The final answer's headers came, then its body broke off: the connection was lost or
// request.timeout passed while reading it ("... while reading body").
extern const base::Error ErrReadingBody;
// request.publicAddressesOnly refused every address the URL led to.
extern const base::Error ErrAddressNotPublic;

// One HTTP exchange through libcurl, with proxies from the environment (loopback addresses
// never go through one). Only http and https URLs are fetched, redirects included. A
// transport failure (no connection, time-out, too many redirects, cancelled) is an error
// named after the method and the URL (as loggableUrl shows it, since errors end up in
// logs), e.g.
//   Get "http://127.0.0.1:1/x": Failed to connect to 127.0.0.1 port 1 after 0 ms: ...
//   Post "http://127.0.0.1:8080/x": context canceled
//   Get "http://127.0.0.1:8080/x": stopped after 10 redirects
//   Get "http://localhost:8080/x": refusing to connect to 127.0.0.1: not a public address
// Any status is a response. A body cut at maxBodyBytes is a response with truncated set.
// Safe to call from any number of threads at once.
base::Result<Response> send(const Request& request);

}  // namespace morvek::app::net
