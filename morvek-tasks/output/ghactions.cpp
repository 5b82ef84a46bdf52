/*
 * Writes step reports as workflow command lines to one stream, gathering them in `pending` first.
 * Each report appends under `mu`; the appending thread writes the batch itself once it is large,
 * and otherwise wakes the flusher thread, which waits a short while and writes what has gathered.
 * `flushWanted` records that the flusher has been asked, and flushLocked resets it. Lines
 * therefore reach the stream whole and in the order they were added.
 */
#include "output/ghactions.hpp"

#include <cstring>

#include "model/base_names.hpp"
#include "support/text.hpp"

namespace morvek::tasks {
namespace {
// A threshold, not a cap: the size is checked after adding, so a large group of lines can exceed
// it.
constexpr size_t kBatchBytes = 64 * 1024;
}  // namespace

GHActionsFormatter::GHActionsFormatter(std::ostream& w)
    : w(w), flusher([this](std::stop_token stop) { runFlusher(stop); }) {}

GHActionsFormatter::~GHActionsFormatter() {
  // The thread must have ended before the members it uses are destroyed. It may stop without
  // writing, so the flush after the join carries what is left.
  flusher.request_stop();
  flusher.join();
  Flush();
}

void GHActionsFormatter::runFlusher(std::stop_token stop) {
  std::unique_lock lock(mu);
  while (!stop.stop_requested()) {
    wakeFlusher.wait(lock, stop, [&] { return flushWanted; });
    if (stop.stop_requested()) break;
    // Let a burst of lines gather, then write them together.
    wakeFlusher.wait_for(lock, stop, kFlushDelay, [] { return false; });
    flushLocked();
  }
}

// Needs `mu` held. Resetting the flag is what lets the next added line notify the flusher again.
void GHActionsFormatter::flushLocked() {
  flushWanted = false;
  if (pending.empty()) return;
  w.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  w.flush();
  w.clear();  // a failed write is ignored; later lines are still tried
  pending.clear();
}

void GHActionsFormatter::Flush() {
  std::lock_guard guard(mu);
  flushLocked();
}

void GHActionsFormatter::writeLine(std::initializer_list<std::string_view> parts) {
  std::lock_guard guard(mu);
  for (std::string_view part : parts) pending.append(part);
  pending.push_back('\n');
  afterAddingLocked();
}

void GHActionsFormatter::OutputLines(std::string_view, bool,
                                     std::span<const std::string_view> lines) {
  size_t added = 0;
  for (const std::string_view line : lines) added += line.size() + 1;
  std::lock_guard guard(mu);
  // Room for all the lines at once, then plain copies: a read brings hundreds of them.
  // Lines that follow each other with one line feed between them, as they stand in the
  // writer's buffer when nothing was trimmed or redrawn, are copied together.
  appendThrough(pending, added, [&](char* to) {
    // For example, lines of 3, 3 and 5 bytes, the first two with a line feed between them, give a
    // run of 7 and a run of 5. With one line feed after each run that makes 14 bytes, which
    // matches `added` (4 + 4 + 6).
    for (size_t i = 0; i < lines.size();) {
      const char* const runStart = lines[i].data();
      const char* runEnd = runStart + lines[i].size();
      for (++i; i < lines.size() && lines[i].data() == runEnd + 1 && *runEnd == '\n'; ++i) {
        runEnd = lines[i].data() + lines[i].size();
      }
      const auto length = static_cast<size_t>(runEnd - runStart);
      if (length > 0) std::memcpy(to, runStart, length);
      to += length;
      *to++ = '\n';
    }
    return added;
  });
  afterAddingLocked();
}

void GHActionsFormatter::afterAddingLocked() {
  if (pending.size() >= kBatchBytes) {
    flushLocked();
  } else if (!flushWanted) {
    // One notification serves a whole batch: while the flag is set, the flusher is already due to
    // write whatever else arrives.
    flushWanted = true;
    wakeFlusher.notify_one();
  }
}

void GHActionsFormatter::StartStep(std::string_view, std::string_view stepName) {
  writeLine({"::group::", stepName});
}

void GHActionsFormatter::EndStep(std::string_view, std::string_view, bool) {
  // The success flag is not shown: a failed step closes its group in the same way.
  writeLine({"::endgroup::"});
}

void GHActionsFormatter::SkipStep(std::string_view, std::string_view stepName,
                                  std::string_view reason) {
  writeLine({"::warning title=Skipped::", stepName, " \u2014 ", reason});
}

void GHActionsFormatter::Error(std::string_view title, std::string_view message) {
  writeLine({"::error title=", title, "::", message});
}

void GHActionsFormatter::Warning(std::string_view title, std::string_view message) {
  writeLine({"::warning title=", title, "::", message});
}

void GHActionsFormatter::Notice(std::string_view title, std::string_view message) {
  writeLine({"::notice title=", title, "::", message});
}

void GHActionsFormatter::Debug(std::string_view message) {
  writeLine({"::debug::", message});
}

void GHActionsFormatter::Stdout(std::string_view, std::string_view line) {
  writeLine({line});
}

void GHActionsFormatter::Stderr(std::string_view, std::string_view line) {
  writeLine({line});
}

std::shared_ptr<GHActionsFormatter> NewGHActionsFormatter(std::ostream& w) {
  return std::make_shared<GHActionsFormatter>(w);
}

}  // namespace morvek::tasks
