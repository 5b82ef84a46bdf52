/*
 * Runs a table of requests through decideNavigation and checks each verdict.
 */
#include "shell/gtk/navigation_policy.hpp"

#include <gtest/gtest.h>

namespace morvek::app {
namespace {

TEST(NavigationPolicy, OnlyTheAppOriginLoadsAndClickedWebLinksGoToTheBrowser) {
  using enum NavigationVerdict;
  struct Case {
    // Flags a row leaves out keep their false defaults, so a row with only a URI is an in-place
    // load without a gesture.
    NavigationRequest request;
    NavigationVerdict verdict;
  };
  // app.evil and app@evil start with the app's origin as text, so a plain prefix check would fail
  // here.
  const Case cases[] = {
      {{"morvek://app/"}, Allow},
      {{"MORVEK://APP/index.html?x=1"}, Allow},
      {{"morvek://app"}, Allow},
      {{"morvek://app/", true, true}, Refuse},  // no second window of the app
      {{"morvek://app.evil/"}, Refuse},
      {{"morvek://app@evil/"}, Refuse},
      {{"morvek://other/"}, Refuse},
      {{"https://example.test/docs", false, true}, OpenInBrowser},  // a clicked link
      {{"HTTP://example.test/", true, true}, OpenInBrowser},        // target=_blank
      {{"https://example.test/", false, false}, Refuse},            // a scripted redirect
      {{"https://example.test/", true, false}, Refuse},             // a scripted window.open
      {{"file:///etc/passwd", false, true}, Refuse},
      {{"about:blank"}, Refuse},
      {{"data:text/html,<p>x</p>", false, true}, Refuse},
      {{"javascript:alert(1)", false, true}, Refuse},
      {{"cursor://file/tmp", false, true}, Refuse},
  };
  for (const Case& c : cases) {
    // Every row shares this line, so the message names the request; EXPECT lets the rows after a
    // failure still run.
    EXPECT_EQ(decideNavigation(c.request), c.verdict)
        << c.request.uri << " newWindow=" << c.request.newWindow
        << " gesture=" << c.request.userGesture;
  }
}

}  // namespace
}  // namespace morvek::app
