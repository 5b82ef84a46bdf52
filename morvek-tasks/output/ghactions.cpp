#include "output/ghactions.hpp"

#include <fmt/format.h>

namespace morvek::tasks {

void GHActionsFormatter::writeLine(std::string line) {
  line.push_back('\n');
  std::lock_guard guard(mu);
  w.write(line.data(), static_cast<std::streamsize>(line.size()));
  w.flush();
  w.clear();  // a failed write is ignored; later lines are still tried
}

void GHActionsFormatter::StartStep(std::string_view, std::string_view stepName) {
  writeLine(fmt::format("::group::{}", stepName));
}

void GHActionsFormatter::EndStep(std::string_view, std::string_view, bool) {
  writeLine("::endgroup::");
}

void GHActionsFormatter::SkipStep(std::string_view, std::string_view stepName,
                                  std::string_view reason) {
  writeLine(fmt::format("::warning title=Skipped::{} \u2014 {}", stepName, reason));
}

void GHActionsFormatter::Error(std::string_view title, std::string_view message) {
  writeLine(fmt::format("::error title={}::{}", title, message));
}

void GHActionsFormatter::Warning(std::string_view title, std::string_view message) {
  writeLine(fmt::format("::warning title={}::{}", title, message));
}

void GHActionsFormatter::Notice(std::string_view title, std::string_view message) {
  writeLine(fmt::format("::notice title={}::{}", title, message));
}

void GHActionsFormatter::Debug(std::string_view message) {
  writeLine(fmt::format("::debug::{}", message));
}

void GHActionsFormatter::Stdout(std::string_view, std::string_view line) {
  writeLine(std::string(line));
}

void GHActionsFormatter::Stderr(std::string_view, std::string_view line) {
  writeLine(std::string(line));
}

std::shared_ptr<GHActionsFormatter> NewGHActionsFormatter(std::ostream& w) {
  return std::make_shared<GHActionsFormatter>(w);
}

}  // namespace morvek::tasks
