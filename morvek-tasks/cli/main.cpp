// morvek-tasks: checks, previews and (later) runs task files for template authors.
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

#include "steprunner/preview.hpp"

namespace {

using morvek::tasks::PreviewResult;
using morvek::tasks::Result;

constexpr std::string_view kUsage =
    "usage: morvek-tasks <command> FILE\n"
    "\n"
    "Commands:\n"
    "  validate FILE   check a task file: parse it, validate it and order its steps;\n"
    "                  prints \"ok\", or the error on standard error (exit status 1)\n"
    "  preview FILE    print what a run of the task file would do, as one line of JSON\n"
    "\n"
    "FILE may be - to read standard input.\n";

int usageError(std::string_view problem) {
  std::cerr << "morvek-tasks: " << problem << "\n\n" << kUsage;
  return 2;
}

// The whole content of a file, or an error naming the failed operation and the reason.
Result<std::string> readWholeFile(const std::string& path) {
  std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return morvek::tasks::fail("open " + path + ": " + std::strerror(errno));
  std::string content;
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
    content.append(buffer, count);
  if (std::ferror(file.get())) {
    return morvek::tasks::fail("read " + path + ": " + std::strerror(errno));
  }
  return content;
}

// Reads and previews FILE ("-" for standard input); prints the error and gives nothing
// when that fails.
std::optional<PreviewResult> previewFile(const std::string& path) {
  Result<PreviewResult> preview = [&]() -> Result<PreviewResult> {
    if (path == "-") return morvek::tasks::steprunner::PreviewReader(std::cin);
    auto content = readWholeFile(path);
    if (!content) return morvek::tasks::fail(content.error());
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
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usageError("missing command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kUsage;
    return 0;
  }
  if (command != "validate" && command != "preview") {
    return usageError("unknown command \"" + command + "\"");
  }
  if (args.size() < 2) return usageError(command + ": missing FILE");
  if (args.size() > 2) return usageError(command + ": too many arguments");

  auto preview = previewFile(args[1]);
  if (!preview) return 1;
  if (command == "validate") {
    std::cout << "ok\n";
  } else {
    std::cout << nlohmann::ordered_json(*preview).dump() << "\n";
  }
  return 0;
}
