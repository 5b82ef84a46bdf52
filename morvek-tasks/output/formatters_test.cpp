/*
 * Tests the formatters that turn step reports into events, workflow command lines, fanned-out
 * calls and masked text. reportEverything gives several tests the same ten reports, so their
 * expected results show one sequence in different forms. GHActionsFormatter writes from a buffer,
 * partly on a thread of its own, so the tests flush it before they read the stream, apart from the
 * one that checks that thread.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "output/callback.hpp"
#include "output/ghactions.hpp"
#include "output/masking.hpp"
#include "output/multi.hpp"

namespace morvek::tasks {
namespace {

// Sends one of every report through a formatter.
void reportEverything(Formatter& f) {
  // The order matters: the expected events and lines below follow it one for one, and the event at
  // index 7 is taken to be the warning. Adding or moving a report means changing those too.
  f.StartStep("build", "Build");
  f.Stdout("build", "compiling");
  f.Stderr("build", "warning: x");
  f.EndStep("build", "Build", true);
  f.EndStep("test", "Test", false);
  f.SkipStep("deploy", "Deploy", "Depends on failed step: Test");
  f.Error("Step Failed", "exit 2");
  f.Warning("Retry", "Attempt 1/3 failed, retrying in 3s...");
  f.Notice("xcode-clt-install", "installing");
  f.Debug("Running: make");
}

TEST(CallbackFormatterTest, MakesOneEventPerReport) {
  std::vector<StepEvent> events;
  CallbackFormatter formatter([&](const StepEvent& e) { events.push_back(e); });
  const auto before = std::chrono::system_clock::now();
  reportEverything(formatter);

  struct Expected {
    EventType type;
    std::string stepID, stepName;
    std::optional<StepStatus> status;
    std::string output, error;
  };
  const Expected expected[] = {
      {EventType::Status, "build", "Build", StepStatus::Running, "", ""},
      {EventType::Stdout, "build", "", {}, "compiling", ""},
      {EventType::Stderr, "build", "", {}, "warning: x", ""},
      {EventType::Status, "build", "Build", StepStatus::Success, "", ""},
      {EventType::Status, "test", "Test", StepStatus::Failed, "", ""},
      {EventType::Status, "deploy", "Deploy", StepStatus::Skipped, "Depends on failed step: Test",
       ""},
      {EventType::Error, "", "", {}, "", "Step Failed: exit 2"},
      {EventType::Warning, "", "", {}, "WARNING: Retry: Attempt 1/3 failed, retrying in 3s...", ""},
      {EventType::Notice, "", "", {}, "NOTICE: xcode-clt-install: installing", ""},
      {EventType::Debug, "", "", {}, "DEBUG: Running: make", ""},
  };
  // Stops the test on a wrong count, since the loop below indexes `expected` by the event's
  // position.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    const StepEvent& e = events[i];
    EXPECT_EQ(e.Type, expected[i].type) << i;
    EXPECT_EQ(e.StepID, expected[i].stepID) << i;
    EXPECT_EQ(e.StepName, expected[i].stepName) << i;
    EXPECT_EQ(e.Status, expected[i].status) << i;
    EXPECT_EQ(e.Output, expected[i].output) << i;
    EXPECT_EQ(e.Error, expected[i].error) << i;
    EXPECT_GE(e.Timestamp, before) << i;
  }
  // An event without a step keeps the empty id and name keys in JSON.
  const nlohmann::ordered_json warning = events[7];
  EXPECT_EQ(warning["step_id"], "");
  EXPECT_EQ(warning["step_name"], "");
  // Unlike the empty texts, an absent status leaves its key out altogether.
  EXPECT_FALSE(warning.contains("status"));
}

TEST(GHActionsFormatterTest, WritesWorkflowCommandLines) {
  std::ostringstream out;
  GHActionsFormatter formatter(out);
  reportEverything(formatter);
  // Empties the buffer under the formatter's lock, so `out` is complete and the flusher thread has
  // nothing left to write while it is read.
  formatter.Flush();
  EXPECT_EQ(out.str(),
            "::group::Build\n"
            "compiling\n"
            "warning: x\n"
            "::endgroup::\n"
            "::endgroup::\n"
            "::warning title=Skipped::Deploy \u2014 Depends on failed step: Test\n"
            "::error title=Step Failed::exit 2\n"
            "::warning title=Retry::Attempt 1/3 failed, retrying in 3s...\n"
            "::notice title=xcode-clt-install::installing\n"
            "::debug::Running: make\n");
}

// Lines handed over together are written one per line, whether they stand in one text with
// a line feed between them (copied in one piece), with another byte between them, or apart.
TEST(GHActionsFormatterTest, WritesTheLinesOfOneReadEachOnItsOwnLine) {
  const std::string text = "one\ntwo three\n\nfour\nfive";
  const std::string elsewhere = "six";
  const std::string_view all(text);
  // "one" and "two" have a line feed between them and are copied as one piece of 7 bytes. A space
  // follows "two", so "three" starts a new piece, and the two line feeds after "three" end that
  // one as well; "four" and "five" are joined again. The last three lines come from another
  // string, have no length, or lie earlier in the text, so each is copied alone.
  const std::vector<std::string_view> lines = {
      all.substr(0, 3),  all.substr(4, 3), all.substr(8, 5), all.substr(15, 4),
      all.substr(20, 4), elsewhere,        all.substr(8, 0), all.substr(0, 3)};
  std::ostringstream out;
  GHActionsFormatter formatter(out);
  formatter.OutputLines("s", false, lines);
  formatter.Flush();
  EXPECT_EQ(out.str(), "one\ntwo\nthree\nfour\nfive\nsix\n\none\n");
}

TEST(GHActionsFormatterTest, ConcurrentLinesNeverInterleave) {
  std::ostringstream out;
  GHActionsFormatter formatter(out);
  // With its line feed a line takes 301 bytes, so the 218th pending one passes 64 KiB and the
  // thread adding it writes the batch itself. Writes can thus come from both threads here as well
  // as from the flusher.
  const std::string lineA(300, 'a');
  const std::string lineB(300, 'b');
  {
    // Both threads are joined at the end of this block, so the flush after it covers all their
    // lines.
    std::jthread first([&] {
      for (int i = 0; i < 2000; ++i) formatter.Stdout("s", lineA);
    });
    std::jthread second([&] {
      for (int i = 0; i < 2000; ++i) formatter.Stderr("s", lineB);
    });
  }
  formatter.Flush();
  std::istringstream lines(out.str());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    ASSERT_TRUE(line == lineA || line == lineB) << "mixed line at " << count;
  }
  EXPECT_EQ(count, 4000);
}

TEST(GHActionsFormatterTest, LinesReachTheStreamWithoutAnExplicitFlush) {
  // A stream that other threads may read while the flusher writes to it.
  struct LockedStream : std::stringbuf {
    std::mutex mutex;
    // A batch arrives here in one call, so under the lock a reader sees either none of it or the
    // whole line.
    std::streamsize xsputn(const char* s, std::streamsize n) override {
      std::lock_guard guard(mutex);
      return std::stringbuf::xsputn(s, n);
    }
    std::string text() {
      std::lock_guard guard(mutex);
      return str();
    }
  } buffer;
  std::ostream out(&buffer);
  // Declared after the stream, so the last flush in its destructor still has a stream to write to.
  GHActionsFormatter formatter(out);
  formatter.Stdout("s", "live");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (buffer.text().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(buffer.text(), "live\n");
}

TEST(MultiFormatterTest, FansOutInOrderAndAcceptsNoFormatters) {
  std::string order;
  auto first = NewCallbackFormatter(
      [&](const StepEvent& e) { order += fmt::format("1{};", toText(e.Type)); });
  auto second = NewCallbackFormatter(
      [&](const StepEvent& e) { order += fmt::format("2{};", toText(e.Type)); });
  auto multi = NewMultiFormatter(first, second);
  multi->StartStep("a", "A");
  multi->Notice("Write Env", "done");
  // Both receivers get one report before either gets the next.
  EXPECT_EQ(order, "1status;2status;1notice;2notice;");

  MultiFormatter empty({});
  reportEverything(empty);  // nothing to do and nothing to fail
}

// Every text of every report, output batches included, leaves with the secret hidden; step
// ids, by which receivers match reports to steps, stay as they are.
TEST(MaskingFormatterTest, HidesTheSecretInEveryReport) {
  const std::string secret = "s3cr3t-value";
  std::ostringstream out;
  auto lines = std::make_shared<GHActionsFormatter>(out);
  std::vector<std::string> stepIDs;
  // Errors, warnings, notices and debug lines carry no step id and are left out here.
  auto events = NewCallbackFormatter([&](const StepEvent& e) {
    if (!e.StepID.empty()) stepIDs.push_back(e.StepID);
  });
  auto masking = WithSecretsMasked(NewMultiFormatter(lines, events),
                                   std::make_shared<const SecretMasker>(std::vector{secret}));

  const std::string id = "id-" + secret;
  masking->StartStep(id, "Name " + secret);
  masking->Stdout(id, "out " + secret);
  masking->Stderr(id, "err " + secret);
  // Mixes lines with and without the secret, and has one with it twice in a row, which must give
  // two separate masks.
  const std::string batch[] = {"plain", "first " + secret, "between", secret + secret};
  const std::vector<std::string_view> views(std::begin(batch), std::end(batch));
  masking->OutputLines(id, false, views);
  masking->OutputLines(id, true, std::vector<std::string_view>{"nothing here"});
  masking->EndStep(id, "Name " + secret, false);
  masking->SkipStep(id, "Name " + secret, "reason " + secret);
  masking->Error("Title " + secret, "message " + secret);
  masking->Warning("Title " + secret, "message " + secret);
  masking->Notice("Title " + secret, "message " + secret);
  masking->Debug("Running: echo " + secret);
  lines->Flush();

  EXPECT_EQ(out.str(),
            "::group::Name ***\n"
            "out ***\n"
            "err ***\n"
            "plain\nfirst ***\nbetween\n******\n"
            "nothing here\n"
            "::endgroup::\n"
            "::warning title=Skipped::Name *** \u2014 reason ***\n"
            "::error title=Title ***::message ***\n"
            "::warning title=Title ***::message ***\n"
            "::notice title=Title ***::message ***\n"
            "::debug::Running: echo ***\n");
  // Ten events carry an id: one start, two single lines, four lines of the first batch, one of the
  // second, one end and one skip. The batches count line by line because the callback gets an
  // event for each line.
  EXPECT_EQ(stepIDs, std::vector<std::string>(10, id));
}

TEST(MaskingFormatterTest, NothingToHideLeavesTheFormatterAsItIs) {
  auto formatter = NewCallbackFormatter(nullptr);
  // Comparing shared pointers compares addresses, so this holds when the very same formatter comes
  // back rather than a wrapper around it.
  EXPECT_EQ(WithSecretsMasked(formatter, nullptr), formatter);
  EXPECT_EQ(WithSecretsMasked(formatter, std::make_shared<const SecretMasker>(
                                             std::vector<std::string>{"abc", ""})),
            formatter);
}

}  // namespace
}  // namespace morvek::tasks
