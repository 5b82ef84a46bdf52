#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace morvek::app::log {

// One key=value attribute of a log entry.
struct Attr {
  Attr(std::string_view key, std::string_view value) : key(key), value(value) {}
  Attr(std::string_view key, const char* value) : key(key), value(value) {}
  Attr(std::string_view key, const std::string& value) : key(key), value(value) {}
  Attr(std::string_view key, long long value) : key(key), value(std::to_string(value)) {}
  Attr(std::string_view key, int value) : key(key), value(std::to_string(value)) {}
  Attr(std::string_view key, long value) : key(key), value(std::to_string(value)) {}
  Attr(std::string_view key, bool value) : key(key), value(value ? "true" : "false") {}
  Attr(std::string_view key, size_t value) : key(key), value(std::to_string(value)) {}

  std::string key;
  std::string value;
};

// Structured log lines on standard error, one per entry, safe from any thread:
//   time=2026-12-16T12:00:00.123+01:00 level=INFO msg="templates manifest fetched" count=3
// Values (and the message) are quoted when they hold spaces, quotes, "=" or control characters.
void Info(std::string_view message, std::initializer_list<Attr> attrs = {});
void Warn(std::string_view message, std::initializer_list<Attr> attrs = {});
void Error(std::string_view message, std::initializer_list<Attr> attrs = {});

// Sends the lines somewhere else (tests); an empty function restores standard error.
// `output` gets each line without its trailing newline, one line at a time (it is called
// under the logger's lock, so it must not log itself).
void setOutputForTesting(std::function<void(std::string_view line)> output);

}  // namespace morvek::app::log
