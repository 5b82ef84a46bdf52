#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace morvek::app {

// The events on their way to one reader (a page) that may read slower than a run reports.
// Every event that changes what the page shows (a step's start or end, a message, a run's
// log, its completion) is kept, in order. A command's output lines are kept up to a byte
// budget; past it, the lines that do not fit are counted instead, and one line
// "… N lines not shown here — the full log is in FILE" takes their place, where the first
// of them would have been. So a run that prints millions of lines costs a slow reader a
// bounded amount of memory and still reaches it whole in everything but those lines.
//
// Not thread-safe: its owner guards it.
class EventQueue {
 public:
  // Undelivered output lines kept per reader.
  static constexpr size_t kOutputBudgetBytes = 8 * 1024 * 1024;
  // What one message to the reader holds at most (one larger event goes alone): a reader
  // that fell behind catches up in steps it can take without stalling. A page parses and
  // hands on 256 KiB of events in a few milliseconds; at 64 KiB a flood of output outran
  // the dev bridge's one message per interval and half its lines ended summarised
  // (bench/live-output.bench.ts).
  static constexpr size_t kMessageBytes = 256 * 1024;

  explicit EventQueue(size_t outputBudgetBytes = kOutputBudgetBytes)
      : outputBudget_(outputBudgetBytes) {}

  // Queues one event; `sequence` numbers the events of the sender, rising.
  void push(const std::string& event, const nlohmann::ordered_json& payload, uint64_t sequence = 0);

  // Appends the oldest events to `message` as the elements of a JSON array ("{...},{...}",
  // a comma before each but the message's first), up to kMessageBytes of message, and takes
  // them from the queue. Returns the sequence of the last event taken (0 when none was).
  uint64_t takeInto(std::string& message);

  bool empty() const { return entries_.empty(); }
  // The bytes of event text queued (a summary line counts as the text it will be).
  size_t bytes() const { return bytes_; }

  // The run log that a "…:run-log" event named for each area ("install", "openwith").
  const std::string& logFileOf(const std::string& area) const;

  // What an output line beyond the budget becomes.
  static std::string summaryText(uint64_t lines, const std::string& logFile);
  // Whether an event is a command's output line, which may be summarised.
  static bool isOutputLine(const std::string& event, const nlohmann::ordered_json& payload);

 private:
  struct Entry {
    std::string text;  // the event as JSON text; empty for a summary
    uint64_t sequence = 0;
    bool output = false;  // an output line, counted in the budget
    size_t counted = 0;   // what it adds to bytes_
    // A summary: the event name, the first line it stands for (its step and time) and how
    // many lines it stands for.
    std::string event;
    nlohmann::ordered_json firstSkipped;
    uint64_t skipped = 0;
  };

  std::string summaryEventText(const Entry& entry) const;
  void add(Entry entry);

  const size_t outputBudget_;
  std::deque<Entry> entries_;
  size_t bytes_ = 0;
  size_t outputBytes_ = 0;  // of the output lines queued as they are
  // The summary still queued for each event name and step, which later skipped lines join.
  std::map<std::pair<std::string, std::string>, Entry*> openSummaries_;
  std::map<std::string, std::string, std::less<>> logFiles_;
};

}  // namespace morvek::app
