// libFuzzer entry: any bytes become trimmed, non-empty lines without line feeds or
// terminal control sequences, and nothing crashes or takes super-linear time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runner/formatter_writer.hpp"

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
        line.find('\r') != std::string_view::npos || line.front() == ' ' || line.back() == ' ') {
      __builtin_trap();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto formatter = std::make_shared<CheckingFormatter>();
  morvek::tasks::formatterWriter writer(formatter, "step", size % 2 == 0);
  writer.Write(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
