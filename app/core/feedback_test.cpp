// Feedback to the platform and the local counts of run failures, driven in-process; the
// platform's feedback endpoint is a scripted stand-in.

#include <gtest/gtest.h>

#include "testing/scripted_server.hpp"
#include "testing/test_app.hpp"

namespace morvek::app {
namespace {

using base::testing::ScriptedServer;
using testing::errorOf;
using testing::TestApp;
using Json = nlohmann::json;

// Every test starts with a fresh app whose platform address is the scripted server, so a test
// decides each answer through `platform` and reads back what was sent.
class FeedbackTest : public ::testing::Test {
 protected:
  FeedbackTest() { EXPECT_TRUE(test.app->settings().SetAuthServiceURL(platform.url())); }

  Feedback& feedback() { return test.app->feedback(); }

  // Declared before `test`, so it is built first and destroyed last: the app never outlives the
  // server it points to.
  ScriptedServer platform;
  TestApp test;
};

TEST_F(FeedbackTest, FeedbackGoesOutUnderTheUsersApiToken) {
  // With no token stored the call fails on its own side; the empty request list below shows that
  // nothing went out.
  EXPECT_EQ(errorOf(feedback().SendFeedback("hello")),
            "not authenticated \u2014 please log in first");
  EXPECT_TRUE(platform.requests().empty());

  // Two different values, so the header check below tells which one is sent: the API token, not
  // the login token.
  ASSERT_TRUE(test.db->SetSetting("auth_token", "tok_held"));
  ASSERT_TRUE(test.db->SetSetting("api_token", "mvk_held"));
  platform.answer("POST", "/api/feedback", {.status = 201, .body = "{}"});
  ASSERT_TRUE(feedback().SendFeedback("Great tool \u2014 thanks"));
  const auto sent = platform.requestsTo("POST", "/api/feedback");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer mvk_held");
  EXPECT_EQ(Json::parse(sent[0].body), Json({{"message", "Great tool \u2014 thanks"}}));

  // A 401 gets no treatment of its own here: it is reported in the same words as a 500, with only
  // the number changed.
  for (const int status : {401, 500}) {
    platform.answer("POST", "/api/feedback", {.status = status});
    EXPECT_EQ(errorOf(feedback().SendFeedback("again")),
              "feedback API returned status " + std::to_string(status));
  }
}

TEST_F(FeedbackTest, ErrorFingerprintsAreCountedUntilCleared) {
  EXPECT_EQ(feedback().RecordErrorFingerprint("22ci"), 1);
  EXPECT_EQ(feedback().RecordErrorFingerprint("22ci"), 2);
  EXPECT_EQ(feedback().RecordErrorFingerprint("1a"), 1);
  // An empty fingerprint is a key like any other and has its own count.
  EXPECT_EQ(feedback().RecordErrorFingerprint(""), 1);
  // Byte order, not order of recording: "" sorts before "1a", and "1a" before "22ci".
  EXPECT_EQ(test.setting("error_fingerprints"), R"({"":1,"1a":1,"22ci":2})");

  // Stored text that is not an object of counts from 1 to the largest 64-bit signed integer
  // starts the counts afresh.
  for (const std::string stored :
       {"not json", "null", R"({"22ci":1.5,"x":3})", "[1]", "", R"({"22ci":0,"x":3})",
        R"({"22ci":-4})", R"({"22ci":9223372036854775808})", R"({"22ci":18446744073709551615})"}) {
    ASSERT_TRUE(test.db->SetSetting("error_fingerprints", stored));
    EXPECT_EQ(feedback().RecordErrorFingerprint("22ci"), 1) << stored;
    // One bad count drops the whole object: from {"22ci":1.5,"x":3} the valid 3 of "x" goes too.
    EXPECT_EQ(test.setting("error_fingerprints"), R"({"22ci":1})") << stored;
  }
  // The largest count stays the largest.
  ASSERT_TRUE(test.db->SetSetting("error_fingerprints", R"({"22ci":9223372036854775807})"));
  // One more would overflow int64_t, so the count stops here instead of wrapping to a negative
  // number.
  EXPECT_EQ(feedback().RecordErrorFingerprint("22ci"), INT64_MAX);
  EXPECT_EQ(test.setting("error_fingerprints"), R"({"22ci":9223372036854775807})");

  ASSERT_TRUE(feedback().ClearErrorFingerprints());
  EXPECT_EQ(test.setting("error_fingerprints"), "{}");
  EXPECT_EQ(feedback().RecordErrorFingerprint("22ci"), 1);
}

}  // namespace
}  // namespace morvek::app
