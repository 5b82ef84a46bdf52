// Parse + preview of a large task file: 1,000 steps, each depending on the one before,
// with variables, ports and tools, as a template with a long bootstrap would have.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "steprunner/preview.hpp"

namespace {

// Variables, ports and the tool stay the same size; only the steps grow with stepCount. Every
// tenth step, from step 0, is a tool check: 1,000 steps give 100 checks and 900 commands.
std::string largeTaskFile(int stepCount) {
  std::string text = "version: \"1\"\nenv:\n";
  for (int i = 0; i < 50; ++i) {
    text +=
        fmt::format("  VAR_{}:\n    description: Variable {}\n    default: value-{}\n", i, i, i);
  }
  text += "ports:\n";
  // Doubled braces are fmt's escape for literal ones, so i = 3 gives "PORT_3: {preferred: 3003}".
  for (int i = 0; i < 10; ++i) text += fmt::format("  PORT_{}: {{preferred: {}}}\n", i, 3000 + i);
  text +=
      "tools:\n  node:\n    install: {darwin: brew install node, linux: apt-get install -y "
      "nodejs}\n";
  text += "steps:\n";
  for (int i = 0; i < stepCount; ++i) {
    text += fmt::format("  - id: step-{}\n    name: Step number {}\n", i, i);
    if (i % 10 == 0) {
      text += "    type: tool_check\n    tool: node\n";
    } else {
      text += fmt::format(
          "    type: command\n    run:\n      darwin: echo darwin {}\n      linux: echo linux {}\n"
          "    env: {{STEP: \"{}\"}}\n    retry: {{max_attempts: 3, delay: 1s}}\n",
          i, i, i);
    }
    // Step 0 has nothing before it. The others form a single chain, as step-2 depends on step-1.
    if (i > 0) text += fmt::format("    depends_on: [step-{}]\n", i - 1);
  }
  return text;
}

// The text is built once, before the loop, so only PreviewString is timed.
void BM_ParseAndPreview(benchmark::State& state) {
  const std::string text = largeTaskFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto preview = morvek::tasks::steprunner::PreviewString(text);
    if (!preview) state.SkipWithError(preview.error().message().c_str());
    benchmark::DoNotOptimize(preview);
  }
  // The library expects the total over all iterations here, not the size of one pass.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ParseAndPreview)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
