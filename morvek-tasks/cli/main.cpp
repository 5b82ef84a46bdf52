// morvek-tasks: checks, previews and runs task files for template authors.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/run_command.hpp"
#include "cli/task_input.hpp"
#include "cli/validate_command.hpp"
#include "steprunner/preview.hpp"

namespace {

using morvek::base::Result;
using morvek::tasks::PreviewResult;

// Goes to standard output with exit status 0 when help is asked for, and to standard error with
// status 2 after a usage mistake found in main. Argument mistakes found by run and validate print
// only their one-line problem, without this text.
constexpr std::string_view kUsage =
    "usage: morvek-tasks <command> FILE [options]\n"
    "\n"
    "Commands:\n"
    "  validate [--strict] FILE\n"
    "                  check a task file: parse it, validate it and order its steps;\n"
    "                  prints \"ok\", or the error on standard error (exit status 1)\n"
    "                  with the line and column it is about on the next line. Keys the\n"
    "                  format does not know are ignored, and reported on standard error\n"
    "                  with their line as warnings (exit status 0), or with --strict as\n"
    "                  errors (exit status 1).\n"
    "  preview FILE    print what a run of the task file would do, as one line of JSON\n"
    "  run FILE [--workdir DIR] [--env NAME=VALUE]... [--json] [--stop-background]\n"
    "                  run the task file in DIR (default: the current directory) with\n"
    "                  workflow-command output; --json adds the result as the last line.\n"
    "                  Exit status 0 on success, 1 when a step failed, 2 when the run\n"
    "                  could not start. Background processes run until Ctrl-C (SIGINT)\n"
    "                  or SIGTERM, or stop right after the run with --stop-background.\n"
    "\n"
    "FILE may be - to read standard input.\n";

// Hands back the exit status so that main can report and leave in one return statement; 2 sets a
// wrong command line apart from a failed preview, which ends with 1.
int usageError(std::string_view problem) {
  std::cerr << "morvek-tasks: " << problem << "\n\n" << kUsage;
  return 2;
}

// Reads and previews FILE ("-" for standard input); prints the error and gives nothing
// when that fails.
std::optional<PreviewResult> previewFile(const std::string& path) {
  // The lambda folds two failures, reading the text and building the preview from it, into one
  // Result, so a single check below prints either error.
  Result<PreviewResult> preview = [&]() -> Result<PreviewResult> {
    auto content = morvek::tasks::cli::readTaskFile(path);
    if (!content) return morvek::base::fail(content.error());
    return morvek::tasks::steprunner::PreviewString(*content);
  }();
  if (!preview) {
    std::cerr << preview.error().message() << "\n";
    return std::nullopt;
  }
  return std::move(*preview);
}

}  // namespace

int main(int argc, char** argv) {
  // Drops the program name: for `morvek-tasks preview a.yml` args holds "preview" and "a.yml", so
  // a complete preview call has exactly two entries.
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("missing command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  // The subcommand gets a copy of the arguments without its own name and parses them itself; its
  // return value becomes the exit status.
  if (command == "run") return morvek::tasks::cli::runCommand({args.begin() + 1, args.end()});
  if (command == "validate") {
    return morvek::tasks::cli::validateCommand({args.begin() + 1, args.end()});
  }
  if (command != "preview") {
    return usageError("unknown command \"" + command + "\"");
  }
  if (args.size() < 2) return usageError(command + ": missing FILE");
  if (args.size() > 2) return usageError(command + ": too many arguments");

  auto preview = previewFile(args[1]);
  if (!preview) return 1;
  // ordered_json keeps keys in the order they were inserted, and dump() without an indent puts
  // everything on one line.
  std::cout << nlohmann::ordered_json(*preview).dump() << "\n";
  return 0;
}
