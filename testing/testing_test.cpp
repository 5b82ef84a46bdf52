// The helpers other suites rely on to leave no trace: environment restored, directories
// removed, servers stopped.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "support/environment.hpp"
#include "testing/files.hpp"
#include "testing/loopback_server.hpp"
#include "testing/scoped_env.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::base::testing {
namespace {

namespace env = base::environment;

// Nests three scopes so that each destructor has a different state to bring back: unset after the
// empty value, "outer" after the removal, and unset again at the end.
TEST(ScopedEnvTest, RestoresTheVariableAsItWasIncludingUnset) {
  const std::string name = "MORVEK_T_SCOPED";
  // The outermost scope saves whatever it finds, so the last check needs the variable to be unset
  // here.
  ASSERT_TRUE(env::unset(name));
  {
    ScopedEnv outer(name, "outer");
    EXPECT_EQ(env::get(name), "outer");
    {
      ScopedEnv removed(name, std::nullopt);
      EXPECT_EQ(env::get(name), std::nullopt);
      {
        ScopedEnv empty(name, "");
        // An empty value counts as set, which is why this expects "" where the enclosing scope
        // expects nullopt.
        EXPECT_EQ(env::get(name), "");
      }
      EXPECT_EQ(env::get(name), std::nullopt);
    }
    EXPECT_EQ(env::get(name), "outer");
  }
  EXPECT_EQ(env::get(name), std::nullopt);
  // A variable name cannot contain '=', so setting it fails and the constructor turns that error
  // into an exception.
  EXPECT_THROW(ScopedEnv("BAD=NAME", "x"), std::runtime_error);
}

TEST(TempHomeTest, IsTheHomeForItsScopeAndGoesAwayAfter) {
  // Kept as optionals, so that a variable that was unset before must come back unset and not
  // empty.
  const std::optional<std::string> home = env::get("HOME");
  const std::optional<std::string> config = env::get("XDG_CONFIG_HOME");
  // Declared outside the scope so that the directory can still be looked for once temp is gone.
  std::filesystem::path path;
  {
    TempHome temp;
    path = temp.path();
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_EQ(env::get("HOME"), path.string());
    EXPECT_EQ(env::get("XDG_CONFIG_HOME"), (path / ".config").string());
    // Leaves the directory non-empty, so its removal has to be recursive to pass the check below.
    writeFile(temp / "file", "content");
    EXPECT_EQ(readFile(temp / "file"), "content");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(env::get("HOME"), home);
  EXPECT_EQ(env::get("XDG_CONFIG_HOME"), config);
}

TEST(LoopbackServerTest, ServesOnLoopbackUntilTheEndOfItsScope) {
  int port = 0;
  {
    LoopbackServer server([](httplib::Server& routes) {
      routes.Get("/hello", [](const httplib::Request& request, httplib::Response& response) {
        // Replies with the server-side address of the connection, which lets the body check show
        // that it arrived on 127.0.0.1.
        response.set_content(request.local_addr, "text/plain");
      });
    });
    port = server.port();
    EXPECT_EQ(server.url("/hello"), "http://127.0.0.1:" + std::to_string(port) + "/hello");
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(10);
    const auto answer = client.Get("/hello");
    // Stops the test here when no response came, since the checks below dereference it.
    ASSERT_TRUE(answer) << httplib::to_string(answer.error());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "127.0.0.1");
  }
  // A fresh client holds no connection from the scope above, so this request has to connect to the
  // old port anew, and it must fail.
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(10);
  EXPECT_FALSE(client.Get("/hello"));
}

}  // namespace
}  // namespace morvek::base::testing
