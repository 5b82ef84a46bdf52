/*
 * Fetches a bootstrap file with one bounded HTTP request and returns its text, or an error that
 * names the stage that failed.
 */
#include "core/bootstrap_fetch.hpp"

#include <fmt/format.h>

#include <chrono>

#include "net/http_client.hpp"

namespace morvek::app {
namespace {

constexpr std::chrono::seconds kFetchTimeout{30};
constexpr size_t kBootstrapLimit = 5 * 1024 * 1024;

}  // namespace

base::Result<std::string> fetchBootstrapYAML(const std::string& url) {
  auto response =
      net::send({.url = url, .timeout = kFetchTimeout, .maxBodyBytes = kBootstrapLimit});
  if (!response) {
    // ErrReadingBody means the server had answered and the transfer then broke off; other errors
    // count as a failed fetch.
    const bool reading = base::is(response.error(), net::ErrReadingBody);
    return base::fail(reading ? "reading bootstrap YAML" : "could not fetch bootstrap YAML",
                      response.error());
  }
  if (response->status < 200 || response->status > 299) {
    return base::fail(fmt::format("could not fetch bootstrap YAML: HTTP {}", response->status));
  }
  return std::move(response->body);
}

}  // namespace morvek::app
