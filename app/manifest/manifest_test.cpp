// Fetching the manifest from a loopback server standing in for the template host.
#include "manifest/manifest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"

namespace morvek::app {
namespace {

using base::testing::LoopbackServer;
using base::testing::ScopedEnv;

// Two entries, so that the test can check the count and the second slug.
constexpr const char* kManifest = R"({"version": "1", "templates": [{"id": "a"}, {"id": "b"}]})";

// Each route stands for one way a fetch can end: success, an error status, a redirect, another
// version, a body that breaks off and a body that is too long.
void manifestRoutes(httplib::Server& server) {
  const auto serve = [](std::string body, int status = 200) {
    // The handler runs long after serve() has returned, so it holds its own copies of the body and
    // the status.
    return [body, status](const httplib::Request&, httplib::Response& response) {
      response.status = status;
      response.set_content(body, "application/json");
    };
  };
  server.Get("/templates.json", serve(kManifest));
  server.Get("/missing.json", serve("not here", 404));
  server.Get("/moved.json", [](const httplib::Request&, httplib::Response& response) {
    response.set_redirect("/templates.json");
  });
  server.Get("/v2.json", serve(R"({"version": "2", "templates": []})"));
  // Promises more than it sends, then closes the connection.
  server.Get("/cut.json", [](const httplib::Request&, httplib::Response& response) {
    response.set_content_provider(1000, "application/json",
                                  [](size_t offset, size_t, httplib::DataSink& sink) {
                                    // The first call sends 12 of the promised 1000 bytes. The next
                                    // one comes with offset 12 and returns false, which ends the
                                    // answer 988 bytes short, after its headers have gone out.
                                    if (offset > 0) return false;
                                    return sink.write(R"({"version": )", 12);
                                  });
  });
  // Valid JSON, but longer than the 5 MiB that are read: what is read is cut off.
  server.Get("/huge.json", serve(R"({"version": "1", "templates": [)" +
                                 std::string(5 * 1024 * 1024, ' ') + "]}"));
}

TEST(FetchTemplateManifestTest, ReadsTheManifestOrSaysWhyNot) {
  LoopbackServer server(manifestRoutes);
  // The redirect leads to the same manifest, so both paths must give the same two templates.
  for (const char* path : {"/templates.json", "/moved.json"}) {
    const auto fetched = fetchTemplateManifest(server.url(path));
    ASSERT_TRUE(fetched) << path << ": " << fetched.error().message();
    ASSERT_EQ(fetched->size(), 2u);
    EXPECT_EQ((*fetched)[1].Slug, "b");
  }

  struct Case {
    std::string path;
    std::string error;  // the whole message, or its start when it ends in "..."
  };
  // The address appears twice in this message: once from the fetch and once from the HTTP client's
  // own text, which begins with the operation and the quoted address.
  const std::string cut = server.url("/cut.json");
  // Only the first two rows fail in the fetch and name the address. The other two arrive with
  // status 200 and fail in the parser, so their messages are the parser's own. The huge body is
  // cut inside its run of spaces, before the closing brackets, and that makes it a syntax error.
  const Case cases[] = {
      {"/missing.json", "fetching " + server.url("/missing.json") + ": HTTP 404"},
      {"/cut.json", "reading " + cut + ": Get \"" + cut + "\": transfer closed..."},
      {"/v2.json", R"(manifest version "2" is not supported (want "1"); upgrade morvek)"},
      {"/huge.json", "parsing manifest: [json.exception.parse_error..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto fetched = fetchTemplateManifest(server.url(c.path));
    ASSERT_FALSE(fetched);
    const std::string& message = fetched.error().message();
    if (c.error.ends_with("...")) {
      EXPECT_TRUE(message.starts_with(c.error.substr(0, c.error.size() - 3))) << message;
    } else {
      EXPECT_EQ(message, c.error);
    }
  }
}

// Errors end up in the log: the address they name has no user information and no query.
TEST(FetchTemplateManifestTest, ErrorsNameTheAddressWithoutCredentials) {
  LoopbackServer server(manifestRoutes);
  // Takes the scheme off the server's address, so that a user and password can be put between the
  // two.
  const std::string host = server.url("").substr(std::string_view("http://").size());
  const auto fetched =
      fetchTemplateManifest("http://user:secretpw@" + host + "/missing.json?token=hunter2");
  ASSERT_FALSE(fetched);
  // An exact comparison: neither the user information nor the query may leave a trace in the
  // message.
  EXPECT_EQ(fetched.error().message(), "fetching http://" + host + "/missing.json: HTTP 404");

  // Declared outside the block because the address has to outlive the server it came from.
  std::string gone;
  {
    LoopbackServer stopped(manifestRoutes);
    gone = stopped.url("/templates.json");
  }
  // The second way to fail: no answer at all, where the message also carries text from the HTTP
  // client and could repeat the address in full.
  const auto unreachable = fetchTemplateManifest(
      "http://user:secretpw@" + gone.substr(std::string_view("http://").size()) + "?token=x");
  ASSERT_FALSE(unreachable);
  EXPECT_TRUE(
      unreachable.error().message().starts_with("fetching " + gone + ": Get \"" + gone + "\": "))
      << unreachable.error().message();
  // The check above covers only the start of the message, so the whole of it is searched for the
  // password and the query.
  EXPECT_EQ(unreachable.error().message().find("secretpw"), std::string::npos);
  EXPECT_EQ(unreachable.error().message().find("token"), std::string::npos);
}

TEST(FetchTemplateManifestTest, ATransportFailureNamesTheAddress) {
  std::string gone;
  {
    // The server lives only in this block; the fetch comes after its end, when nothing should be
    // listening at that address.
    LoopbackServer server(manifestRoutes);
    gone = server.url("/templates.json");
  }
  const auto fetched = fetchTemplateManifest(gone);
  ASSERT_FALSE(fetched);
  const std::string& message = fetched.error().message();
  EXPECT_TRUE(message.starts_with("fetching " + gone + ": ")) << message;
  // The cause is kept, not only its text.
  ASSERT_NE(fetched.error().cause(), nullptr);
  // The outer message must be exactly the prefix followed by the cause's message, so the cause is
  // neither shortened nor repeated.
  EXPECT_EQ("fetching " + gone + ": " + fetched.error().cause()->message(), message);
}

TEST(ManifestURLTest, TheVariableWinsWhenSetAndNotEmpty) {
  struct Case {
    // std::nullopt stands for a variable that is not set, as distinct from one set to empty text.
    std::optional<std::string> variable;
    std::string url;
  };
  // manifestURL() only returns text and nothing is fetched, so the first address needs no server.
  const Case cases[] = {
      {"http://127.0.0.1:9/templates.json", "http://127.0.0.1:9/templates.json"},
      {"", std::string(kDefaultManifestURL)},
      {std::nullopt, std::string(kDefaultManifestURL)},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop, so each row is checked under its own setting.
    ScopedEnv variable("MORVEK_TEMPLATES_URL", c.variable);
    EXPECT_EQ(manifestURL(), c.url);
  }
}

}  // namespace
}  // namespace morvek::app
