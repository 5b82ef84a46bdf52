// libFuzzer entry for the output line splitter:
// - the control-sequence scanner removes exactly what the reference expression
//   "\x1b\[[0-9;]*[A-Za-z]|\x1b\][^\x07]*\x07" matches (RE2 as the oracle);
// - every reported line is non-empty, trimmed, and free of line feeds and carriage returns.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

 private:
  static void check(std::string_view line) {
    if (line.empty() || line.find('\n') != std::string_view::npos ||
        line.find('\r') != std::string_view::npos || morvek::base::isAsciiSpace(line.front()) ||
        morvek::base::isAsciiSpace(line.back())) {
      __builtin_trap();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const RE2 reference("\x1b\\[[0-9;]*[A-Za-z]|\x1b\\][^\x07]*\x07", RE2::Latin1);
  static auto formatter = std::make_shared<CheckingFormatter>();
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string expected(input);
  RE2::GlobalReplace(&expected, reference, "");
  if (morvek::tasks::stripTerminalSequences(input) != expected) __builtin_trap();

  morvek::tasks::formatterWriter writer(formatter, "step", size % 2 == 0);
  writer.Write(input);
  return 0;
}
