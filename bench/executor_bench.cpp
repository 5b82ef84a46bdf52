// What running a command through the shell executor costs beside doing it by hand:
// - spawn overhead: a foreground `true` through Execute against a bare posix_spawn of
//   /bin/sh -c true and a wait;
// - output throughput: 1 M lines through Execute into a sink against `cat` of the same
//   bytes into /dev/null.
// Each benchmark times both sides in the same run and reports their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "executor/shell_executor.hpp"

extern char** environ;

namespace {

using morvek::base::CancelToken;
using Clock = std::chrono::steady_clock;

class CountingSink final : public morvek::base::OutputSink {
 public:
  void Write(std::string_view bytes) override { count += bytes.size(); }
  std::atomic<size_t> count = 0;
};

double bareShellSeconds(const char* command) {
  const auto start = Clock::now();
  char sh[] = "/bin/sh", dashC[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dashC, text.data(), nullptr};
  pid_t pid;
  posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ);
  int status;
  waitpid(pid, &status, 0);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::shared_ptr<morvek::tasks::ShellExecutor> benchExecutor() {
  return std::make_shared<morvek::tasks::ShellExecutor>(
      std::nullopt, morvek::tasks::NewProcTracker(), morvek::tasks::linuxHost());
}

void BM_SpawnOverhead(benchmark::State& state) {
  auto executor = benchExecutor();
  double executeSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    auto result = executor->Execute(CancelToken(), "true", {});
    executeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(result);
    bareSeconds += bareShellSeconds("true");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["execute_us"] = executeSeconds / runs * 1e6;
  state.counters["bare_us"] = bareSeconds / runs * 1e6;
  state.counters["ratio"] = executeSeconds / bareSeconds;
}
BENCHMARK(BM_SpawnOverhead)->Unit(benchmark::kMicrosecond)->MinTime(3);

void BM_OutputThroughput(benchmark::State& state) {
  const auto file = std::filesystem::temp_directory_path() / "morvek-bench-lines.txt";
  {
    std::ofstream out(file);
    for (int i = 0; i < 1'000'000; ++i) out << "line " << i << " of the benchmark output\n";
  }
  const std::string catCommand = "cat '" + file.string() + "'";
  auto executor = benchExecutor();
  double executeSeconds = 0, bareSeconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto sink = std::make_shared<CountingSink>();
    const auto start = Clock::now();
    auto result = executor->Execute(CancelToken(), catCommand, {.Stdout = sink});
    executeSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    benchmark::DoNotOptimize(result);
    bytes = sink->count;
    bareSeconds += bareShellSeconds((catCommand + " > /dev/null").c_str());
  }
  std::filesystem::remove(file);
  const double runs = static_cast<double>(state.iterations());
  state.counters["execute_ms"] = executeSeconds / runs * 1e3;
  state.counters["cat_devnull_ms"] = bareSeconds / runs * 1e3;
  state.counters["ratio"] = executeSeconds / bareSeconds;
  state.counters["MB_per_s"] = static_cast<double>(bytes) / (executeSeconds / runs) / 1e6;
}
BENCHMARK(BM_OutputThroughput)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
