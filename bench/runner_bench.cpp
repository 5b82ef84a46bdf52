// A step printing 1 M short lines, with colour codes and carriage-return progress
// redraws, through the whole runner: (a) into the workflow-command formatter on
// /dev/null, (b) into a callback formatter that turns every event into JSON. Each is
// reported in lines per second next to `cat` of the same bytes into /dev/null, timed in
// the same run; and, since wall time on a busy machine says more about the other programs
// than about these, as processor time (this process and its children) next to cat's.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "executor/shell_executor.hpp"
#include "output/callback.hpp"
#include "output/ghactions.hpp"
#include "runner/formatter_writer.hpp"
#include "steprunner/run.hpp"

extern char** environ;

namespace {

using namespace morvek::tasks;
using Clock = std::chrono::steady_clock;
constexpr int kLines = 1'000'000;

const std::filesystem::path& outputFile() {
  static const std::filesystem::path path = [] {
    auto file = std::filesystem::temp_directory_path() / "morvek-bench-step-output.txt";
    std::ofstream out(file);
    for (int i = 0; i < kLines; ++i) {
      if (i % 4 == 0) {
        out << "\x1b[36m[" << i % 100 << "%]\x1b[0m compiling\r\x1b[32m[done]\x1b[0m unit " << i
            << "\n";
      } else {
        out << "\x1b[1mline\x1b[0m " << i << " ok\n";
      }
    }
    return file;
  }();
  return path;
}

// Processor time, user and system, of this process or of its waited-for children.
double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double catSeconds() {
  const std::string command = "cat '" + outputFile().string() + "' > /dev/null";
  char sh[] = "/bin/sh", dashC[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dashC, text.data(), nullptr};
  const auto start = Clock::now();
  pid_t pid;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  int status;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void runThrough(benchmark::State& state, const std::function<std::shared_ptr<Formatter>()>& make) {
  const std::string task =
      "version: 1\nsteps:\n  - {id: s, name: Print, type: command, run: \"cat '" +
      outputFile().string() + "'\"}\n";
  auto executor = std::make_shared<ShellExecutor>(std::nullopt, NewProcTracker(), linuxHost());
  double runSeconds = 0, catTotal = 0, runCpu = 0, catCpu = 0;
  for (auto _ : state) {
    auto formatter = make();
    const double cpuBefore = cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN);
    const auto start = Clock::now();
    auto result =
        steprunner::RunString(CancelToken(), task, {.formatter = formatter, .executor = executor});
    formatter.reset();  // what it still holds is written
    runSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    runCpu += cpuSeconds(RUSAGE_SELF) + cpuSeconds(RUSAGE_CHILDREN) - cpuBefore;
    if (!result || !result->Success) state.SkipWithError("the run failed");
    const double catCpuBefore = cpuSeconds(RUSAGE_CHILDREN);
    catTotal += catSeconds();
    catCpu += cpuSeconds(RUSAGE_CHILDREN) - catCpuBefore;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["lines_per_s"] = kLines / (runSeconds / runs);
  state.counters["cat_lines_per_s"] = kLines / (catTotal / runs);
  state.counters["share_of_cat"] = catTotal / runSeconds;
  state.counters["cpu_share_of_cat"] = catCpu / runCpu;
}

void BM_RunnerIntoWorkflowCommands(benchmark::State& state) {
  static std::ofstream devNull("/dev/null");
  runThrough(state, [] { return NewGHActionsFormatter(devNull); });
}
BENCHMARK(BM_RunnerIntoWorkflowCommands)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RunnerIntoJsonEvents(benchmark::State& state) {
  runThrough(state, [] {
    return NewCallbackFormatter([](const StepEvent& event) {
      benchmark::DoNotOptimize(nlohmann::ordered_json(event).dump());
    });
  });
}
BENCHMARK(BM_RunnerIntoJsonEvents)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes handed straight to the line splitter in 64 KiB chunks, without the
// process and pipe: what the runner's own processing costs.
void BM_LineSplittingOnly(benchmark::State& state) {
  std::ifstream in(outputFile(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static std::ofstream devNull("/dev/null");
  for (auto _ : state) {
    formatterWriter writer(NewGHActionsFormatter(devNull), "s", false);
    for (size_t at = 0; at < bytes.size(); at += 65536) {
      writer.Write(std::string_view(bytes).substr(at, 65536));
    }
  }
  state.counters["lines_per_s"] =
      benchmark::Counter(kLines, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LineSplittingOnly)->Unit(benchmark::kMillisecond);

}  // namespace
