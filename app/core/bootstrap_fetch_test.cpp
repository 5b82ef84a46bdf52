/*
 * Runs fetchBootstrapYAML against a loopback server with one route per outcome: plain content, a
 * redirect, an error status and an oversized body. A path without a route and a port without a
 * server supply the remaining failures.
 */
#include "core/bootstrap_fetch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/loopback_server.hpp"

namespace morvek::app {
namespace {

using ::testing::StartsWith;

// Repeats the limit that bootstrap_fetch.cpp keeps to itself; the two must be changed together.
constexpr size_t kLimit = 5 * 1024 * 1024;

TEST(BootstrapFetchTest, AnswersAndFailures) {
  // Exceeds the limit by 4096 bytes. It is declared before host because the /big handler refers to
  // it for as long as the server runs.
  const std::string big(kLimit + 4096, 'x');
  base::testing::LoopbackServer host([&](httplib::Server& server) {
    server.Get("/ok.yaml", [](const httplib::Request&, httplib::Response& response) {
      response.set_content("version: \"1\"\n", "text/yaml");
    });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("/ok.yaml");
    });
    server.Get("/broken", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content("no", "text/plain");
    });
    server.Get("/big", [&](const httplib::Request&, httplib::Response& response) {
      response.set_content(big, "text/yaml");
    });
  });

  EXPECT_EQ(fetchBootstrapYAML(host.url("/ok.yaml")).value_or("<failed>"), "version: \"1\"\n");
  // The redirect is followed, so the caller gets the target's content and never sees the 3xx
  // status.
  EXPECT_EQ(fetchBootstrapYAML(host.url("/moved")).value_or("<failed>"), "version: \"1\"\n");

  auto broken = fetchBootstrapYAML(host.url("/broken"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "could not fetch bootstrap YAML: HTTP 500");
  auto missing = fetchBootstrapYAML(host.url("/missing"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "could not fetch bootstrap YAML: HTTP 404");

  // Only the first 5 MiB are kept; the parse then judges what it got.
  auto cut = fetchBootstrapYAML(host.url("/big"));
  ASSERT_TRUE(cut) << cut.error().message();
  EXPECT_EQ(cut->size(), kLimit);

  // Nothing is expected to listen on port 1, so the connection itself fails and the message
  // carries the request's own error.
  auto unreachable = fetchBootstrapYAML("http://127.0.0.1:1/bootstrap.yaml");
  ASSERT_FALSE(unreachable);
  EXPECT_THAT(
      unreachable.error().message(),
      StartsWith("could not fetch bootstrap YAML: Get \"http://127.0.0.1:1/bootstrap.yaml\": "));
}

}  // namespace
}  // namespace morvek::app
