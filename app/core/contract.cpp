/*
 * Describes the bridge by asking the code itself rather than a hand-written list. The operation
 * table describes its own operations, the two run reportings give their events, and filled sample
 * records are encoded to learn their keys. describeContract joins these with the setting keys into
 * one object. Ordered JSON keeps members in the order they are inserted, so moving a call here
 * changes the printed text even when the contract stays the same.
 */
#include "core/contract.hpp"

#include "core/account.hpp"
#include "core/operation_types.hpp"
#include "core/task_run.hpp"
#include "database/setting_keys.hpp"

namespace morvek::app {
namespace {

using Json = nlohmann::ordered_json;

// Maps an event's name to the record it carries. Both runs write into the same object, so a name
// they share gets one entry, holding the value of the run visited last.
Json describeEvents() {
  Json events = Json::object();
  for (const RunReporting* run : {&kInstallReporting, &kOpenWithReporting}) {
    for (auto& [name, record] : run->events()) events[name] = record;
  }
  events[std::string(Account::kChangedEvent)] = nullptr;
  return events;
}

// A record's keys are the ones its own to_json writes, so they cannot drift from what
// crosses the bridge. Keys left out when empty appear only when their field is set: every
// sample below sets every field.
template <typename Record>
void addKeys(Json& records, const Record& filled) {
  // Only the keys survive; the sample's values are thrown away. key() works on object members
  // alone, so a to_json that wrote an array or a plain value would make this throw.
  Json encoded;
  to_json(encoded, filled);
  Json keys = Json::array();
  for (auto field = encoded.cbegin(); field != encoded.cend(); ++field) keys.push_back(field.key());
  records[std::string(recordName<Record>)] = std::move(keys);
}

// A field that is left out when empty must be filled in its sample here, or its key goes missing
// from the contract without any compile error. Samples used inside larger records are built first,
// then also added on their own.
Json describeRecords() {
  const UserContext user{
      .UserID = "u", .Email = "e", .Name = "n", .OrganizationID = "o", .OrgRole = "r"};
  const OrgInfo org{.ID = "o", .Name = "n", .Slug = "s", .OrgType = "t"};
  const PortalUser portalUser{.ID = "u", .Name = "n", .Email = "e"};
  const Membership membership{.Organization = org, .Role = "r"};
  const tasks::EnvVarSummary envVar{
      .Name = "N", .Description = "d", .Default = "v", .Required = true, .Secret = true};
  const tasks::StepSummary step{.ID = "s",
                                .Name = "n",
                                .Type = tasks::StepType::Command,
                                .Mode = std::string(tasks::StepModeForeground),
                                .DependsOn = {"a"},
                                .Tool = "t",
                                .Platforms = {"linux"}};
  // A failed step, so that the exit code, the error and the network flag all hold something other
  // than zero, empty text or false.
  const tasks::StepResult result{.StepID = "s",
                                 .StepName = "n",
                                 .Status = tasks::StepStatus::Failed,
                                 .ExitCode = 1,
                                 .Error = "e",
                                 .NetworkError = true};

  Json records = Json::object();
  addKeys(records, Template{.ID = 1, .Slug = "s"});
  addKeys(records, RecentProject{.Path = "/p", .Name = "p"});
  addKeys(records, CheckDirResult{.Exists = true, .Path = "/p", .HasTaskFile = true});
  // Nested samples add nothing to the outer list but the name of their field: the keys of envVar
  // and step come from their own addKeys calls below.
  addKeys(records, InstallPreview{.ProjectDir = "/p", .EnvVars = {envVar}, .Steps = {step}});
  addKeys(records, envVar);
  addKeys(records, step);
  addKeys(records, tasks::StepEvent{.Type = tasks::EventType::Status,
                                    .StepID = "s",
                                    .StepName = "n",
                                    .Status = tasks::StepStatus::Running,
                                    .Output = "o",
                                    .Error = "e"});
  addKeys(records, result);
  addKeys(records, InstallCompleteEvent{
                       .Error = "e", .Steps = {{result}}, .Duration = "1s", .LogFile = "/l"});
  addKeys(records, RunLogEvent{.LogFile = "/l"});
  addKeys(records, ServerReadyEvent{.StepID = "s", .Port = 1, .URL = "u"});
  addKeys(records, CodeToolInfo{.Key = "k", .DisplayName = "d", .Description = "d"});
  addKeys(records, CoworkInstallResult{.ProjectDir = "/p", .Prompt = "p", .Slug = "s"});
  addKeys(records, ProcessInfo{.PID = 1,
                               .StepName = "n",
                               .ProjectDir = "/p",
                               .Port = "1",
                               .StartedAt = "t",
                               .URL = "u"});
  addKeys(records, AuthStatus{.IsAuthenticated = true, .User = user});
  addKeys(records, user);
  addKeys(records,
          PortalContext{.User = portalUser, .Memberships = {membership}, .DefaultOrgID = "o"});
  addKeys(records, portalUser);
  addKeys(records, membership);
  addKeys(records, org);
  addKeys(records,
          APIToken{.ID = "i", .Token = "t", .UserID = "u", .ExpiresAt = 1, .IsExpired = true});
  return records;
}

// The settings the page keeps through GetSetting/SetSetting, and those it may never touch.
Json describeSettings() {
  // Pairs that start with text become an object's members, here two arrays taken straight from the
  // constants.
  return {{"page", setting_keys::kPageKeys}, {"credentials", setting_keys::kCredentialKeys}};
}

}  // namespace

// Only the operations depend on the argument. The other three parts come from constants and local
// samples, so they are complete even for an empty table.
Json describeContract(const OperationTable& operations) {
  return {{"operations", operations.describe()},
          {"events", describeEvents()},
          {"records", describeRecords()},
          {"settings", describeSettings()}};
}

}  // namespace morvek::app
