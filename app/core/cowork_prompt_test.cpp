/*
 * Runs fetchCoworkPrompt against a local HTTP server, covering trimming, the size cut, bad
 * statuses and a connection that fails.
 */
#include "core/cowork_prompt.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/loopback_server.hpp"

namespace morvek::app {
namespace {

// Repeats the limit, which is private to the code under test; the two must change together.
constexpr size_t kLimit = 1024 * 1024;

TEST(CoworkPromptTest, TrimmedCutAtOneMebibyteAndFailures) {
  // 2 + 1048576 + 4 bytes, so the body is over the limit by six.
  const std::string big = " \n" + std::string(kLimit, 'x') + "tail";
  base::testing::LoopbackServer host([&](httplib::Server& server) {
    server.Get("/prompt.md", [](const httplib::Request&, httplib::Response& response) {
      // U+3000 is a wide space of three bytes in UTF-8: trimming ASCII blanks alone would leave it
      // behind.
      response.set_content("\n\t Set up the project.\u3000\n\n", "text/markdown");
    });
    server.Get("/big.md", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(big, "text/markdown");
    });
    server.Get("/broken.md",
               [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  });

  EXPECT_EQ(fetchCoworkPrompt(host.url("/prompt.md")).value_or("<failed>"), "Set up the project.");
  // The first MiB: the two leading spaces trimmed, the tail never read.
  EXPECT_EQ(fetchCoworkPrompt(host.url("/big.md")).value_or("<failed>"),
            std::string(kLimit - 2, 'x'));

  const struct {
    // No handler is set for /missing.md, so its 404 comes from the server library itself.
    std::string url, error;
  } failures[] = {
      {host.url("/broken.md"), "could not fetch cowork prompt: HTTP 503"},
      {host.url("/missing.md"), "could not fetch cowork prompt: HTTP 404"},
  };
  for (const auto& failure : failures) {
    auto fetched = fetchCoworkPrompt(failure.url);
    ASSERT_FALSE(fetched) << failure.url;
    EXPECT_EQ(fetched.error().message(), failure.error);
  }
  // Nothing is expected to listen on port 1. Only the start of the message is compared, as the
  // rest is the connection's own error.
  auto unreachable = fetchCoworkPrompt("http://127.0.0.1:1/prompt.md");
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(unreachable.error().message(),
              ::testing::StartsWith("could not fetch cowork prompt: Get \"http://127.0.0.1:1/"));
}

}  // namespace
}  // namespace morvek::app
