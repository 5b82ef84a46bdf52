/*
 * Checks that output past the budget is counted, not lost, that other events arrive whole and in
 * order, and that messages stay within their size limit. The tests push events built as JSON
 * payloads, take them back through takeInto, and compare what was shown with what the summaries
 * count. Budgets are small, except in the last test, so that a few dozen lines at most fill them.
 */
#include "shell/event_queue.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace morvek::app {
namespace {

using Json = nlohmann::ordered_json;

Json line(const std::string& step, const std::string& text, const char* type = "stdout") {
  return {{"type", type}, {"step_id", step}, {"step_name", ""}, {"output", text}};
}
Json status(const std::string& step, const char* value) {
  return {{"type", "status"}, {"step_id", step}, {"step_name", step}, {"status", value}};
}

// Everything queued, message by message, as {"event", "payload"} objects.
std::vector<Json> drain(EventQueue& queue, size_t* messages = nullptr) {
  std::vector<Json> events;
  while (!queue.empty()) {
    std::string message;
    queue.takeInto(message);
    EXPECT_LE(message.size() + 2, EventQueue::kMessageBytes);
    const Json batch = Json::parse("[" + message + "]");
    events.insert(events.end(), batch.begin(), batch.end());
    if (messages != nullptr) ++*messages;
  }
  return events;
}

std::vector<std::string> outputsOf(const std::vector<Json>& events, const std::string& step) {
  std::vector<std::string> outputs;
  for (const Json& event : events) {
    const Json& payload = event["payload"];
    // A summary keeps the step_id and output keys, so it is returned among the lines; status
    // payloads have no output and are left out.
    if (payload.value("step_id", "") == step && payload.contains("output"))
      outputs.push_back(payload["output"]);
  }
  return outputs;
}

TEST(EventQueueTest, LinesPastTheBudgetBecomeOneSummaryAndStateEventsAllArrive) {
  const std::string padding(80, '.');
  // Measured with the same JSON layout that push queues; the two-digit numbers keep all 100 lines
  // at this length, so exactly ten fit.
  const size_t lineBytes =
      Json{{"event", "install:step-event"}, {"payload", line("build", "line 00 " + padding)}}
          .dump()
          .size();
  EventQueue queue(10 * lineBytes);  // room for ten lines
  queue.push("install:run-log", {{"logFile", "/state/runs/demo.log"}}, 1);
  queue.push("install:step-event", status("build", "running"), 2);
  for (int i = 0; i < 100; ++i) {
    queue.push("install:step-event", line("build", fmt::format("line {:02} {}", i, padding)),
               3 + i);
    // Messages of another step still come whole, in their place.
    if (i == 50) queue.push("install:step-event", status("other", "running"), 1000);
  }
  queue.push("install:step-event", status("build", "success"), 2000);
  queue.push("install:complete", {{"success", true}}, 2001);
  EXPECT_LE(queue.bytes(), 10 * lineBytes + 1000) << "state events and the summary only";

  const std::vector<Json> events = drain(queue);
  std::vector<std::string> names;
  for (const Json& event : events)
    names.push_back(event["event"].get<std::string>() + " " +
                    event["payload"].value("status", event["payload"].value("output", "")));
  // The run log, the running status, the lines, the summary, the other step's status, the success
  // and the completion: 1 + 1 + 10 + 1 + 1 + 1 + 1 = 16.
  ASSERT_EQ(events.size(), 16u) << Json(names).dump(1);
  EXPECT_EQ(names.front(), "install:run-log ");
  EXPECT_EQ(names[1], "install:step-event running");
  EXPECT_EQ(names[12],
            "install:step-event … 90 lines not shown here — the full log is in "
            "/state/runs/demo.log");
  EXPECT_EQ(events[12]["payload"]["step_id"], "build");
  EXPECT_EQ(names[13], "install:step-event running");  // step "other", after the summary
  EXPECT_EQ(names[14], "install:step-event success");
  EXPECT_EQ(names[15], "install:complete ");
  const auto outputs = outputsOf(events, "build");
  EXPECT_EQ(outputs[0], "line 00 " + padding);
  EXPECT_EQ(outputs[9], "line 09 " + padding);
  EXPECT_EQ(queue.bytes(), 0u);
}

TEST(EventQueueTest, AReaderThatCaughtUpGetsLinesAgainAfterTheSummary) {
  // Each two-character line makes an event of 107 bytes, so two fit (214) and a third (321) does
  // not.
  EventQueue queue(300);
  for (int i = 0; i < 10; ++i)
    queue.push("openwith:step-event", line("launch", fmt::format("a{}", i)));
  queue.push("openwith:step-event", line("launch", "err", "stderr"));
  const auto first = outputsOf(drain(queue), "launch");
  ASSERT_GE(first.size(), 2u);
  // Of 11 lines pushed, 2 are shown and the last output is the summary, so it must count 11 - (3 -
  // 1) = 9, the stderr line included.
  EXPECT_EQ(first.back(), EventQueue::summaryText(11 - (first.size() - 1), ""))
      << "without a named log the summary names none";

  // Drained: lines are kept again, and a new summary starts when the budget is full again.
  for (int i = 0; i < 3; ++i)
    queue.push("openwith:step-event", line("launch", fmt::format("b{}", i)));
  EXPECT_EQ(outputsOf(drain(queue), "launch"),
            (std::vector<std::string>{"b0", "b1", EventQueue::summaryText(1, "")}));
}

TEST(EventQueueTest, EveryLineIsShownOrCountedWhateverTheReadersPace) {
  // Two steps' lines, read a message at a time after every `pace` lines.
  for (const int pace : {1, 7, 50, 400, 5000}) {
    EventQueue queue(4000);
    constexpr int kLines = 20000;
    std::vector<Json> events;
    auto takeOne = [&] {
      std::string message;
      queue.takeInto(message);
      const Json batch = Json::parse("[" + message + "]");
      events.insert(events.end(), batch.begin(), batch.end());
    };
    for (int i = 0; i < kLines; ++i) {
      queue.push("install:step-event", line(i % 3 == 0 ? "a" : "b", fmt::format("{}", i)));
      if (i % pace == 0) takeOne();
    }
    while (!queue.empty()) takeOne();
    std::map<std::string, int> counted;
    std::vector<int> shown;
    for (const Json& event : events) {
      const std::string output = event["payload"]["output"];
      if (output.starts_with("… ")) {
        // The prefix is skipped by its length in bytes, as the ellipsis takes several, and stoi
        // stops at the first character after the digits.
        counted[event["payload"]["step_id"]] += std::stoi(output.substr(std::string("… ").size()));
      } else {
        shown.push_back(std::stoi(output));
      }
    }
    // Each output is its line's number, so sorted means that no shown line overtook another, even
    // across the two steps.
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end())) << "pace " << pace;
    EXPECT_EQ(static_cast<int>(shown.size()) + counted["a"] + counted["b"], kLines)
        << "pace " << pace;
  }
}

TEST(EventQueueTest, MessagesAreBoundedAndALargeEventGoesAlone) {
  EventQueue queue;
  const std::string large(EventQueue::kMessageBytes * 2, 'x');
  // Lines of over 100 bytes that fill at least three messages.
  const int lines = static_cast<int>(EventQueue::kMessageBytes * 3 / 100);
  for (int i = 0; i < lines; ++i)
    queue.push("install:step-event", line("s", fmt::format("{} {}", i, std::string(100, 'o'))),
               i + 1);
  // Not a step event, so no budget applies. takeInto puts it back when it meets it behind queued
  // lines, then takes it first in the next message, where the size limit does not yet hold.
  queue.push("test:large", {{"text", large}}, lines + 1);
  queue.push("install:complete", {{"success", true}}, lines + 2);

  std::vector<uint64_t> lastOfEach;
  size_t largeMessages = 0;
  while (!queue.empty()) {
    std::string message;
    lastOfEach.push_back(queue.takeInto(message));
    if (message.size() > large.size()) {
      ++largeMessages;
      EXPECT_EQ(message.find("install:"), std::string::npos) << "the large event goes alone";
    } else {
      EXPECT_LE(message.size() + 2, EventQueue::kMessageBytes);
    }
  }
  EXPECT_EQ(largeMessages, 1u);
  EXPECT_GT(lastOfEach.size(), 5u);
  EXPECT_TRUE(std::is_sorted(lastOfEach.begin(), lastOfEach.end()));
  EXPECT_EQ(lastOfEach.back(), static_cast<uint64_t>(lines + 2));
}

}  // namespace
}  // namespace morvek::app
