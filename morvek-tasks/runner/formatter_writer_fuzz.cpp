// libFuzzer entry for the output line splitter:
// - the control-sequence scanner removes exactly what the reference expression
//   "\x1b\[[0-9;]*[A-Za-z]|\x1b\][^\x07]*\x07" matches (RE2 as the oracle);
// - every reported line is non-empty, trimmed, and free of line feeds and carriage returns;
// - the writer, which strips and splits in one pass, reports the lines of the plain model:
//   the oracle's stripped text cut at line feeds, each line's last redraw, trimmed, the empty
//   ones left out.
#include <re2/re2.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/formatter_writer.hpp"
#include "support/text.hpp"

namespace {

class CheckingFormatter final : public morvek::tasks::Formatter {
 public:
  void Debug(std::string_view) override {}
  void EndStep(std::string_view, std::string_view, bool) override {}
  void Error(std::string_view, std::string_view) override {}
  void Notice(std::string_view, std::string_view) override {}
  void SkipStep(std::string_view, std::string_view, std::string_view) override {}
  void StartStep(std::string_view, std::string_view) override {}
  void Stderr(std::string_view, std::string_view line) override { check(line); }
  void Stdout(std::string_view, std::string_view line) override { check(line); }
  void Warning(std::string_view, std::string_view) override {}

  std::vector<std::string> lines;

 private:
  void check(std::string_view line) {
    lines.emplace_back(line);
    if (line.empty() || line.find('\n') != std::string_view::npos ||
        line.find('\r') != std::string_view::npos || morvek::base::isAsciiSpace(line.front()) ||
        morvek::base::isAsciiSpace(line.back())) {
      __builtin_trap();
    }
  }
};

std::vector<std::string> modelLines(std::string_view stripped) {
  std::vector<std::string> lines;
  for (size_t start = 0; start <= stripped.size();) {
    const size_t end = std::min(stripped.find('\n', start), stripped.size());
    std::string_view line = stripped.substr(start, end - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const size_t lastReturn = line.rfind('\r'); lastReturn != std::string_view::npos) {
      line.remove_prefix(lastReturn + 1);
    }
    line = morvek::base::trimSpace(line);
    if (!line.empty()) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RE2 reference("\x1b\\[[0-9;]*[A-Za-z]|\x1b\\][^\x07]*\x07", RE2::Latin1);
  auto formatter = std::make_shared<CheckingFormatter>();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string expected(input);
  RE2::GlobalReplace(&expected, reference, "");
  if (morvek::tasks::stripTerminalSequences(input) != expected) __builtin_trap();

  morvek::tasks::formatterWriter writer(formatter, "step", size % 2 == 0);
  writer.Write(input);
  if (formatter->lines != modelLines(expected)) __builtin_trap();
  return 0;
}
