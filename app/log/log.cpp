#include "log/log.hpp"

#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "support/quote.hpp"

namespace morvek::app::log {
namespace {

std::mutex outputMutex;  // guards testOutput and every write of a line
std::function<void(std::string_view line)> testOutput;

// Quoted when a reader could not tell where the value ends or what it holds: empty, a
// space, a quote, "=", or anything not printable (invalid UTF-8 included). A lone
// backslash stays bare, as Windows paths read better that way.
bool needsQuoting(std::string_view text) {
  if (text.empty()) return true;
  while (!text.empty()) {
    const base::DecodedRune decoded = base::decodeRune(text);
    if (!decoded.valid) return true;
    const char32_t rune = decoded.rune;
    if (rune == U' ' || rune == U'"' || rune == U'=' || !base::isPrintable(rune)) return true;
    text.remove_prefix(static_cast<size_t>(decoded.width));
  }
  return false;
}

void appendValue(std::string& line, std::string_view value) {
  if (needsQuoting(value)) {
    line += base::quote(value);
  } else {
    line += value;
  }
}

// RFC 3339 in local time with milliseconds, "Z" for UTC: 2026-12-16T12:00:00.123+01:00.
void appendTimestamp(std::string& line) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  ::localtime_r(&seconds, &local);
  line += fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                      millis);
  const long offsetMinutes = local.tm_gmtoff / 60;
  if (offsetMinutes == 0) {
    line += 'Z';
  } else {
    const long magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    line +=
        fmt::format("{}{:02}:{:02}", offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  }
}

void writeToStandardError(std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
}

void emit(std::string_view level, std::string_view message, std::initializer_list<Attr> attrs) {
  std::string line = "time=";
  appendTimestamp(line);
  line += " level=";
  line += level;
  line += " msg=";
  appendValue(line, message);
  for (const Attr& attr : attrs) {
    line += ' ';
    line += attr.key;
    line += '=';
    appendValue(line, attr.value);
  }

  std::lock_guard guard(outputMutex);
  if (testOutput) {
    testOutput(line);
    return;
  }
  // The whole line in one write, so lines from other threads (and other writers of the
  // same descriptor using O_APPEND or a pipe) never cut into it.
  line += '\n';
  writeToStandardError(line);
}

}  // namespace

void Info(std::string_view message, std::initializer_list<Attr> attrs) {
  emit("INFO", message, attrs);
}

void Warn(std::string_view message, std::initializer_list<Attr> attrs) {
  emit("WARN", message, attrs);
}

void Error(std::string_view message, std::initializer_list<Attr> attrs) {
  emit("ERROR", message, attrs);
}

void setOutputForTesting(std::function<void(std::string_view line)> output) {
  std::lock_guard guard(outputMutex);
  testOutput = std::move(output);
}

}  // namespace morvek::app::log
