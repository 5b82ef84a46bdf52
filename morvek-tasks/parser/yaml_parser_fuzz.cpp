// libFuzzer entry: any bytes must give a StepFile or an error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser/yaml_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morvek::tasks::YAMLParser parser;
  auto result = parser.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result && result.error().message().empty()) __builtin_trap();
  return 0;
}
