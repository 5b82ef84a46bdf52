/*
 * Pins down the behaviour of the model types that other code and readers of the JSON depend on:
 * how a command text is chosen per platform, how a retry delay falls back, the exact text of each
 * enumerator, and the JSON form of events, results and task files. The JSON checks compare whole
 * dumps or key lists of an ordered_json, so a change in key order fails them just as a changed
 * value does.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "model/base_names.hpp"
#include "model/platform_string.hpp"
#include "model/records.hpp"
#include "model/task_file.hpp"
#include "testing/scoped_env.hpp"

namespace morvek::tasks {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(PlatformStringTest, ResolvesCommonTextBeforePlatformEntries) {
  // Holds both forms at once to show that the common text wins: linux gets "make" and not "other",
  // and windows is found although it has no entry.
  const PlatformString common{"make", PlatformMap{{"linux", "other"}}};
  EXPECT_EQ(common.Resolve("linux").text, "make");
  EXPECT_TRUE(common.Resolve("windows").found);

  // With no common text only the entries count, so a platform without one is not found.
  const PlatformString perPlatform{"", PlatformMap{{"darwin", "brew"}, {"linux", ""}}};
  EXPECT_EQ(perPlatform.Resolve("darwin").text, "brew");
  EXPECT_TRUE(perPlatform.Resolve("linux").found);  // empty entry still counts as found
  EXPECT_EQ(perPlatform.Resolve("linux").text, "");
  EXPECT_FALSE(perPlatform.Resolve("windows").found);
  EXPECT_FALSE(PlatformString{}.Resolve("darwin").found);
}

TEST(PlatformStringTest, IsEmptyOnlyWithoutTextAndEntries) {
  EXPECT_TRUE(PlatformString{}.IsEmpty());
  EXPECT_TRUE((PlatformString{"", PlatformMap{}}.IsEmpty()));
  // An entry with an empty text still makes the value non-empty, in line with Resolve, which
  // reports such an entry as found.
  EXPECT_FALSE((PlatformString{"", PlatformMap{{"linux", ""}}}.IsEmpty()));
  EXPECT_FALSE(PlatformString{"x"}.IsEmpty());
}

TEST(PlatformStringTest, JsonFormRoundTrips) {
  EXPECT_EQ(Json(PlatformString{"echo"}).dump(), R"("echo")");
  // The entries live in a sorted map, so darwin is written before linux whatever the order given
  // here.
  EXPECT_EQ(Json(PlatformString{"", PlatformMap{{"linux", "a"}, {"darwin", "b"}}}).dump(),
            R"({"darwin":"b","linux":"a"})");
  // An empty mapping and an absent one both become null, so JSON does not preserve that
  // difference.
  EXPECT_EQ(Json(PlatformString{"", PlatformMap{}}).dump(), "null");
  EXPECT_EQ(Json(PlatformString{}).dump(), "null");

  EXPECT_EQ(platformStringFromJson(Json("x"))->Common, "x");
  EXPECT_EQ(platformStringFromJson(Json::parse(R"({"linux":"a"})"))->Resolve("linux").text, "a");
  EXPECT_TRUE(platformStringFromJson(Json(nullptr))->IsEmpty());
  // A wrong type inside the object gives the same message as a wrong type at the top, so callers
  // see one error for both.
  for (const char* bad : {"1", "[\"a\"]", R"({"linux":1})", "true"}) {
    auto result = platformStringFromJson(Json::parse(bad));
    ASSERT_FALSE(result.has_value()) << bad;
    EXPECT_EQ(result.error().message(), "run must be a JSON string or object");
  }
}

TEST(RetryPolicyTest, DelayFallsBackToThreeSeconds) {
  EXPECT_EQ(GetDelay(std::nullopt), 3s);
  EXPECT_EQ((RetryPolicy{3, "", ""}.GetDelay()), 3s);
  // Text that does not parse is no error here; it counts as if no delay had been given.
  EXPECT_EQ((RetryPolicy{3, "soon", ""}.GetDelay()), 3s);
  EXPECT_EQ((RetryPolicy{3, "250ms", ""}.GetDelay()), 250ms);
  // Zero without a unit is a valid duration and must not be mistaken for a missing one.
  EXPECT_EQ((RetryPolicy{3, "0", ""}.GetDelay()), 0s);
  // A negative delay is kept as written (the Retry warning prints it); waiting treats it as none.
  EXPECT_EQ((RetryPolicy{3, "-5s", ""}.GetDelay()), -5s);
}

// Every value of `Enum` with its text: the text goes out in reports and JSON, and that exact
// text, and no other, reads back as the value.
template <typename Enum>
void expectTexts(std::initializer_list<std::pair<Enum, std::string_view>> table) {
  // Checks both directions for each row, so two values sharing one text would fail on the way
  // back.
  for (const auto& [value, text] : table) {
    EXPECT_EQ(toText(value), text);
    EXPECT_EQ(fromText<Enum>(text), value) << text;
  }
  // Near misses for the real texts: empty, wrong case, a hyphen for the underscore, a leading
  // space. They catch a lookup that trims or ignores case.
  for (std::string_view other : {"", "Running", "Background", "write-env", " status"}) {
    EXPECT_FALSE(fromText<Enum>(other).has_value()) << other;
  }
}

TEST(EnumTextTest, EachValueHasItsOwnExactText) {
  // The enumeration is named explicitly because the compiler cannot deduce it from nested braces.
  // The rows are written out by hand, so a new enumerator is covered only once it is added here.
  expectTexts<StepStatus>({{StepStatus::Running, "running"},
                           {StepStatus::Success, "success"},
                           {StepStatus::Failed, "failed"},
                           {StepStatus::Skipped, "skipped"}});
  expectTexts<EventType>({{EventType::Status, "status"},
                          {EventType::Stdout, "stdout"},
                          {EventType::Stderr, "stderr"},
                          {EventType::Error, "error"},
                          {EventType::Warning, "warning"},
                          {EventType::Notice, "notice"},
                          {EventType::Debug, "debug"}});
  expectTexts<ExecMode>({{ExecMode::Foreground, "foreground"},
                         {ExecMode::Background, "background"},
                         {ExecMode::Terminal, "terminal"}});
  expectTexts<StepType>({{StepType::Command, "command"},
                         {StepType::ToolCheck, "tool_check"},
                         {StepType::WriteEnv, "write_env"}});
  // A type no text names is written as the file gave it.
  EXPECT_EQ(toText(StepType::Unknown), "");
  // UnknownType is used only while Type is Unknown, its default here; the next check shows that a
  // known type ignores it.
  EXPECT_EQ((Step{.UnknownType = "shell"}.TypeText()), "shell");
  EXPECT_EQ((Step{.Type = StepType::Command, .UnknownType = "shell"}.TypeText()), "command");
}

TEST(RecordJsonTest, StepEventKeepsIdsAndOmitsEmptyFields) {
  // Status and Error stay unset and must leave no key, while the empty ids and the default
  // timestamp must still be written.
  StepEvent event{.Type = EventType::Warning, .Output = "WARNING: Retry: again"};
  const Json json = event;
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"type", "step_id", "step_name", "output", "timestamp"}));
  EXPECT_EQ(json["step_id"], "");
  EXPECT_EQ(json["output"], "WARNING: Retry: again");
}

TEST(RecordJsonTest, TimestampsAreRfc3339WithLocalOffsetAndTrimmedFraction) {
  const Timestamp instant =
      std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + 5h + 6min + 7s + 120ms;
  std::optional<testing::ScopedEnv> tz;
  // localtime_r need not reread TZ by itself, so tzset follows each change. emplace destroys the
  // previous ScopedEnv before it builds the next, so the settings do not nest.
  tz.emplace("TZ", "UTC");
  ::tzset();
  EXPECT_EQ(formatTimestamp(instant), "2026-03-04T05:06:07.12Z");
  // A whole second has no fraction at all, not even a dot.
  EXPECT_EQ(formatTimestamp(instant - 120ms), "2026-03-04T05:06:07Z");
  tz.emplace("TZ", "XST-05:30");
  ::tzset();
  // POSIX TZ offsets count westward, so "-05:30" lies east of UTC: 05:06:07 becomes
  // 10:36:07+05:30. The extra nanosecond forces all nine digits, with the inner zeros kept.
  EXPECT_EQ(formatTimestamp(instant + 1ns), "2026-03-04T10:36:07.120000001+05:30");
  // The opposite sign, west of UTC: 05:06:07 becomes 02:06:07-03:00.
  tz.emplace("TZ", "XST+03");
  ::tzset();
  EXPECT_EQ(formatTimestamp(instant), "2026-03-04T02:06:07.12-03:00");
  // Ends the last TZ setting first, so that the final tzset reads the environment later tests will
  // see.
  tz.reset();
  ::tzset();
}

TEST(RecordJsonTest, ResultsUseSpecifiedKeysAndOrder) {
  // The empty error and the false network flag leave no key, but the exit code and a zero duration
  // are written.
  const StepResult skipped{"b", "Build", StepStatus::Skipped, -1, "", 0ns, false};
  EXPECT_EQ(
      Json(skipped).dump(),
      R"({"step_id":"b","step_name":"Build","status":"skipped","exit_code":-1,"duration":0})");
  // Durations are nanosecond counts: 1500ms becomes 1500000000.
  const StepResult failed{"n", "Net", StepStatus::Failed, 7, "boom", 1500ms, true};
  EXPECT_EQ(Json(failed).dump(),
            R"({"step_id":"n","step_name":"Net","status":"failed","exit_code":7,"error":"boom",)"
            R"("duration":1500000000,"network_error":true})");
  // Absent steps give null and an empty list gives [], so a reader can tell the two apart.
  EXPECT_EQ(Json(RunResult{std::nullopt, true, 2ns}).dump(),
            R"({"steps":null,"success":true,"duration":2})");
  EXPECT_EQ(Json(RunResult{std::vector<StepResult>{}, false, 0ns}).dump(),
            R"({"steps":[],"success":false,"duration":0})");
}

TEST(RecordJsonTest, TaskFileRecordsOmitEmptyKeys) {
  // `run` is the one unset field that keeps its key, as null.
  Step bare{.ID = "s", .Name = "S", .Type = StepType::WriteEnv};
  EXPECT_EQ(Json(bare).dump(), R"({"id":"s","name":"S","type":"write_env","run":null})");

  // Sets each optional key once to fix their order. Env is given as B, A and comes out sorted, and
  // a default RetryPolicy gives {} because it is present but has nothing to write.
  Step full{.ID = "s",
            .Name = "S",
            .Type = StepType::Command,
            .Tool = "t",
            .Run = PlatformString{"make"},
            .Mode = "background",
            .Platforms = {"linux"},
            .Env = {{"B", "2"}, {"A", "1"}},
            .WorkingDir = "sub",
            .DependsOn = {"a"},
            .ContinueOnError = true,
            .EnvFile = ".env.local",
            .Retry = RetryPolicy{}};
  EXPECT_EQ(
      Json(full).dump(),
      R"({"id":"s","name":"S","type":"command","tool":"t","run":"make","mode":"background",)"
      R"("platforms":["linux"],"env":{"A":"1","B":"2"},"working_dir":"sub","depends_on":["a"],)"
      R"("continue_on_error":true,"env_file":".env.local","retry":{}})");

  // Mixes the two key styles: the file and its tools use capitalized field names and keep empty
  // fields, while variables, ports and steps use lower case and drop most of them.
  StepFile file{.Version = "1",
                .Env = std::map<std::string, EnvVarDef>{{"X", EnvVarDef{"", "d", true}},
                                                        {"Y", EnvVarDef{.Secret = true}}},
                .Ports = std::map<std::string, PortDef>{{"WEB", PortDef{3000, "", 0}}},
                .Tools = std::map<std::string, ToolDef>{{"node", ToolDef{}}},
                .Steps = {bare}};
  EXPECT_EQ(
      Json(file).dump(),
      R"({"Version":"1","Env":{"X":{"default":"d","required":true},"Y":{"secret":true}},)"
      R"("Ports":{"WEB":{"preferred":3000}},)"
      R"("Tools":{"node":{"Check":null,"Install":null,"InstallFallback":null,"BinPath":"",)"
      R"("Privileged":false}},"Steps":[{"id":"s","name":"S","type":"write_env","run":null}]})");
  // An empty step list is written as null, unlike the [] of a RunResult.
  EXPECT_EQ(Json(StepFile{}).dump(),
            R"({"Version":"","Env":null,"Ports":null,"Tools":null,"Steps":null})");
}

}  // namespace
}  // namespace morvek::tasks
