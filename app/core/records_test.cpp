/*
 * Checks the rounding of run durations and the exact JSON text of the installation records.
 * Comparing dumped text instead of parsed values also fixes the order of the keys, and tells a
 * null from a key that is left out.
 */
#include "core/records.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace morvek::app {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

TEST(InstallRecordsTest, RunDurationsAreRoundedToTheMillisecond) {
  // Adding half a millisecond to 499'999 ns gives 999'999, which truncates to 0. For 999'500'000
  // ns the sum is exactly 1000 ms, so the text moves on to the next unit.
  const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
      {0ns, "0s"},
      {499'999ns, "0s"},
      {500'000ns, "1ms"},  // halves away from zero
      {850ms, "850ms"},
      {std::chrono::nanoseconds(850'400'000), "850ms"},
      {std::chrono::nanoseconds(999'500'000), "1s"},
      {2500ms, "2.5s"},
      {std::chrono::nanoseconds(63'042'400'000), "1m3.042s"},
      {std::chrono::nanoseconds(63'042'500'000), "1m3.043s"},
      {60s, "1m0s"},
      {1h + 5s, "1h0m5s"},
      {-1500us, "-2ms"},
  };
  for (const auto& [duration, text] : cases) {
    EXPECT_EQ(runDurationText(duration), text) << duration.count() << "ns";
  }
}

TEST(InstallRecordsTest, CompletionJson) {
  // Only the error is set: the absent steps give null and the empty duration stays as a key, while
  // the empty logFile disappears.
  const InstallCompleteEvent cannotRun{.Error = "required environment variable not set: A"};
  EXPECT_EQ(Json(cannotRun).dump(),
            R"({"success":false,"error":"required environment variable not set: A",)"
            R"("steps":null,"duration":""})");

  // The opposite case: a run that was carried out but did not succeed has no error key and lists
  // its steps.
  const InstallCompleteEvent ran{
      .Success = false,
      .Steps = std::vector<tasks::StepResult>{{.StepID = "b",
                                               .StepName = "Build",
                                               .Status = tasks::StepStatus::Skipped,
                                               .ExitCode = -1}},
      .Duration = "2.5s",
      .LogFile = "/state/morvek/runs/b.log"};
  EXPECT_EQ(
      Json(ran).dump(),
      R"({"success":false,"steps":[{"step_id":"b","step_name":"Build","status":"skipped",)"
      R"("exit_code":-1,"duration":0}],"duration":"2.5s","logFile":"/state/morvek/runs/b.log"})");
}

TEST(InstallRecordsTest, APreviewWithoutVariablesHasNullForThem) {
  const InstallPreview preview{
      .ProjectDir = "/dev/app",
      .Steps = {{.ID = "a", .Name = "A", .Type = tasks::StepType::Command}}};
  EXPECT_EQ(Json(preview).dump(),
            R"({"projectDir":"/dev/app","envVars":null,"steps":[{"id":"a","name":"A",)"
            R"("type":"command"}]})");
  const InstallPreview withVariables{.ProjectDir = "/dev/app", .EnvVars = {{.Name = "A"}}};
  // Only this key is compared, so the empty steps of this preview play no part.
  EXPECT_EQ(Json(withVariables)["envVars"].dump(), R"([{"name":"A","required":false}])");
}

}  // namespace
}  // namespace morvek::app
