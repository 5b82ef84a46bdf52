/*
 * Checks a task file in two passes over the same text and turns the outcome into an exit status.
 * The first pass diagnoses the file and lists unknown keys; the second builds a preview, which
 * orders the steps, and runs only if the first gave a usable file. Findings go to standard error,
 * and "ok" is printed only when no check has failed.
 */
#include "cli/validate_command.hpp"

#include <fmt/format.h>

#include <iostream>
#include <optional>

#include "cli/task_input.hpp"
#include "parser/task_file_diagnostics.hpp"
#include "steprunner/preview.hpp"

namespace morvek::tasks::cli {
namespace {

struct ValidateArguments {
  std::string file;
  bool strict = false;
};

std::optional<ValidateArguments> parseValidateArguments(const std::vector<std::string>& args,
                                                        std::string& problem) {
  ValidateArguments parsed;
  // Kept apart from the file name so that an empty argument still counts as FILE: `validate ""
  // a.yml` is too many arguments, not a check of a.yml.
  bool haveFile = false;
  for (const std::string& arg : args) {
    if (arg == "--strict") {
      parsed.strict = true;
    } else if (arg.starts_with("-") && arg != "-") {
      problem = "validate: unknown option " + arg;
      return std::nullopt;
    } else if (!haveFile) {
      parsed.file = arg;
      haveFile = true;
    } else {
      problem = "validate: too many arguments";
      return std::nullopt;
    }
  }
  if (!haveFile) {
    problem = "validate: missing FILE";
    return std::nullopt;
  }
  return parsed;
}

}  // namespace

int validateCommand(const std::vector<std::string>& args) {
  std::string problem;
  auto parsed = parseValidateArguments(args, problem);
  if (!parsed) {
    std::cerr << "morvek-tasks: " << problem << "\n";
    return 2;
  }
  auto text = readTaskFile(parsed->file);
  if (!text) {
    std::cerr << text.error().message() << "\n";
    return 1;
  }

  const TaskFileDiagnosis diagnosis = diagnoseTaskFile(*text);
  const std::string_view level = parsed->strict ? "error" : "warning";
  // Unknown keys are listed before the file's own error is looked at, so they show even when the
  // file is invalid.
  for (const UnknownKeyNotice& notice : diagnosis.unknownKeys) {
    // An empty key ("? " alone) has no position of its own.
    if (notice.position.line == 0) {
      std::cerr << fmt::format("{}: {}\n", level, notice.message);
    } else {
      std::cerr << fmt::format("{}: line {}: {}\n", level, notice.position.line, notice.message);
    }
  }
  if (!diagnosis.file) {
    std::cerr << diagnosis.file.error().message() << "\n";
    if (const auto& at = diagnosis.errorPosition) {
      std::cerr << fmt::format("  at line {}, column {}\n", at->line, at->column);
    }
    return 1;
  }
  // Ordering the steps finds dependency cycles, which belong to no single place in the file.
  if (auto preview = steprunner::PreviewString(*text); !preview) {
    std::cerr << preview.error().message() << "\n";
    return 1;
  }
  // Decided last, so that under --strict the errors above are shown as well as the unknown keys.
  if (parsed->strict && !diagnosis.unknownKeys.empty()) return 1;
  std::cout << "ok\n";
  return 0;
}

}  // namespace morvek::tasks::cli
