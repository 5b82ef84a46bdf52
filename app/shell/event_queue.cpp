/*
 * Holds events as JSON text in one deque until a reader takes them, and stands a counted summary
 * in for output lines past the byte budget. push either keeps a line or adds it to its step's
 * summary, add does the byte accounting, and takeInto undoes that accounting as entries leave. An
 * entry with empty text is a summary: its text is made when it is taken, so it carries the latest
 * count and log file. openSummaries_ points into the deque, which holds because entries join only
 * at the back and leave only at the front.
 */
#include "shell/event_queue.hpp"

#include <fmt/format.h>

namespace morvek::app {
namespace {

using Json = nlohmann::ordered_json;

// The area of an event name: "install" of "install:step-event".
std::string areaOf(const std::string& event) {
  return event.substr(0, event.find(':'));
}

// Output may hold bytes that are not valid UTF-8; the replace handler puts a replacement character
// there, where the default one would throw.
std::string eventText(const std::string& event, const Json& payload) {
  // One line of JSON text: the dump escapes every line break.
  return Json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false,
                                                           Json::error_handler_t::replace);
}

}  // namespace

bool EventQueue::isOutputLine(const std::string& event, const Json& payload) {
  if (!event.ends_with(":step-event") || !payload.is_object()) return false;
  const auto type = payload.find("type");
  return type != payload.end() && (*type == "stdout" || *type == "stderr");
}

std::string EventQueue::summaryText(uint64_t lines, const std::string& logFile) {
  std::string text = fmt::format("… {} {} not shown here", lines, lines == 1 ? "line" : "lines");
  if (!logFile.empty()) text += " — the full log is in " + logFile;
  return text;
}

const std::string& EventQueue::logFileOf(const std::string& area) const {
  static const std::string kNone;
  const auto found = logFiles_.find(area);
  return found == logFiles_.end() ? kNone : found->second;
}

void EventQueue::push(const std::string& event, const Json& payload, uint64_t sequence) {
  if (event.ends_with(":run-log") && payload.is_object() && payload.contains("logFile") &&
      payload["logFile"].is_string()) {
    logFiles_[areaOf(event)] = payload["logFile"].get<std::string>();
  }
  if (!isOutputLine(event, payload)) {
    add({.text = eventText(event, payload), .sequence = sequence});
    return;
  }
  std::string text = eventText(event, payload);
  const std::pair<std::string, std::string> key{event, payload.value("step_id", "")};
  if (outputBytes_ + text.size() <= outputBudget_ && !openSummaries_.contains(key)) {
    outputBytes_ += text.size();
    add({.text = std::move(text), .sequence = sequence, .output = true});
    return;
  }
  // Over the budget, or lines of this step are already being summarised (so that the
  // step's lines keep their order): counted into the step's summary.
  if (const auto open = openSummaries_.find(key); open != openSummaries_.end()) {
    ++open->second->skipped;
    return;
  }
  add({.sequence = sequence, .event = event, .firstSkipped = payload, .skipped = 1});
  // Taken after add, which moves the entry into its place in the deque; later pushes at the back
  // leave this pointer good.
  openSummaries_[key] = &entries_.back();
}

void EventQueue::add(Entry entry) {
  // A summary's size as it stands at first; its count's few more digits are not counted.
  entry.counted = entry.text.empty() ? summaryText(1, logFileOf(areaOf(entry.event))).size()
                                     : entry.text.size();
  // The size stays with the entry, so takeInto subtracts exactly this amount even if a summary's
  // text has grown since.
  bytes_ += entry.counted;
  entries_.push_back(std::move(entry));
}

std::string EventQueue::summaryEventText(const Entry& entry) const {
  Json payload = entry.firstSkipped;
  payload["output"] = summaryText(entry.skipped, logFileOf(areaOf(entry.event)));
  return eventText(entry.event, payload);
}

uint64_t EventQueue::takeInto(std::string& message) {
  // The limit applies only once something has been added, so a queue that is not empty gives up at
  // least one event.
  const size_t start = message.size();
  uint64_t last = 0;
  while (!entries_.empty()) {
    Entry& entry = entries_.front();
    const bool summary = entry.text.empty();
    std::string text = summary ? summaryEventText(entry) : std::move(entry.text);
    if (message.size() > start && message.size() + text.size() + 1 > kMessageBytes) {
      // The text was moved out above; left empty, the entry would pass for a summary.
      if (!summary) entry.text = std::move(text);  // stays for the next message
      break;
    }
    if (!message.empty()) message += ',';
    message += text;
    last = entry.sequence;
    // Must come before pop_front, or the map would point at a destroyed entry; the step's next
    // skipped line opens a new summary.
    if (summary) openSummaries_.erase({entry.event, entry.firstSkipped.value("step_id", "")});
    if (entry.output) outputBytes_ -= entry.counted;
    bytes_ -= entry.counted;
    entries_.pop_front();
  }
  return last;
}

}  // namespace morvek::app
