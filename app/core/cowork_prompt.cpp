/*
 * Fetches a setup prompt with one HTTP request and gives the caller either trimmed text or an
 * error that says which stage failed.
 */
#include "core/cowork_prompt.hpp"

#include <fmt/format.h>

#include <chrono>

#include "net/http_client.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

constexpr std::chrono::seconds kFetchTimeout{15};
constexpr size_t kPromptLimit = 1024 * 1024;

}  // namespace

base::Result<std::string> fetchCoworkPrompt(const std::string& url) {
  auto response = net::send({.url = url, .timeout = kFetchTimeout, .maxBodyBytes = kPromptLimit});
  if (!response) {
    const bool reading = base::is(response.error(), net::ErrReadingBody);
    return base::fail(reading ? "reading cowork prompt" : "could not fetch cowork prompt",
                      response.error());
  }
  // Checked before the body is used, so an error page is never returned as a prompt.
  if (response->status < 200 || response->status > 299) {
    return base::fail(fmt::format("could not fetch cowork prompt: HTTP {}", response->status));
  }
  // Trimming follows the cut, so leading white space counts towards the limit.
  return std::string(base::trimSpace(response->body));
}

}  // namespace morvek::app
