#include "net/loggable_url.hpp"

#include <gtest/gtest.h>

namespace morvek::app::net {
namespace {

TEST(LoggableUrlTest, DropsUserInformationQueryAndFragment) {
  struct Case {
    std::string_view url;
    std::string_view logged;
  };
  const Case cases[] = {
      {"https://example.com/templates.json", "https://example.com/templates.json"},
      {"https://user:secretpw@example.com/t.json", "https://example.com/t.json"},
      {"https://token@example.com:8443/t.json", "https://example.com:8443/t.json"},
      {"https://example.com/t.json?token=abc&x=1", "https://example.com/t.json"},
      {"https://example.com/t.json#access_token=abc", "https://example.com/t.json"},
      {"https://u:pw@example.com?token=1", "https://example.com"},
      // An unencoded "?", "#" or "@" in the password.
      {"http://user:p?s#w@rd@127.0.0.1:8080/x?y", "http://127.0.0.1:8080/x"},
      {"http://[::1]:8080/x?y", "http://[::1]:8080/x"},
      // "@" in the path or the query is no user information.
      {"http://example.com/a@b/c?to=me@example.com", "http://example.com/a@b/c"},
      {"HTTPS://Secret@Example.com/", "HTTPS://Example.com/"},
      // Without a scheme, as libcurl reads it.
      {"user:pw@example.com/x?t=1", "example.com/x"},
      {"example.com/x?u=http://a:b@c", "example.com/x"},
      {"", ""},
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(loggableUrl(c.url), c.logged) << c.url;
}

}  // namespace
}  // namespace morvek::app::net
