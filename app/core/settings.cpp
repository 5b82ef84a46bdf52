/*
 * Answers the page's calls on settings, mostly by reading and writing the database in the shared
 * pieces. The general getter and setter check the key before they touch the store, so a credential
 * passes through neither. The development home and the platform address have operations of their
 * own that do more than store text: one wraps the path in JSON and unwraps it again, the other
 * also swaps the client in use.
 */
#include "core/settings.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "database/setting_keys.hpp"
#include "support/environment.hpp"
#include "support/quote.hpp"
#include "toolcheck/checker.hpp"

namespace morvek::app {

using base::fail;

namespace {

// The operations that need the credentials read the store themselves; the page never sees or
// plants them, so a script that got into the page (a readme or an icon past the sanitisers, a
// compromised dependency) cannot take over the user's account.
std::unexpected<base::Error> notAvailable(const std::string& key) {
  return fail("setting " + base::quote(key) + " is not available to the page");
}

}  // namespace

void Settings::registerOperations(OperationTable& table) {
  table.add(*this, {
                       bind<&Settings::GetSetting>("GetSetting"),
                       bind<&Settings::SetSetting>("SetSetting"),
                       bind<&Settings::GetDevHomeDir>("GetDevHomeDir"),
                       bind<&Settings::SetDevHomeDir>("SetDevHomeDir"),
                       bind<&Settings::BrowseForDirectory>("BrowseForDirectory"),
                       bind<&Settings::DebugEnv>("DebugEnv"),
                       bind<&Settings::GetAuthServiceURL>("GetAuthServiceURL"),
                       bind<&Settings::SetAuthServiceURL>("SetAuthServiceURL"),
                   });
}

Result<std::string> Settings::GetSetting(const std::string& key) {
  if (setting_keys::isCredentialKey(key)) return notAvailable(key);
  return shared_.db->GetSetting(key);
}

Result<void> Settings::SetSetting(const std::string& key, const std::string& value) {
  if (setting_keys::isCredentialKey(key)) return notAvailable(key);
  return shared_.db->SetSetting(key, value);
}

Result<std::string> Settings::GetDevHomeDir() {
  auto stored = MORVEK_TRY(shared_.db->GetSetting(setting_keys::kDevHomeDir));
  // {"value": path}, an object of strings; anything else is taken as a plain path.
  const nlohmann::json parsed = nlohmann::json::parse(stored, nullptr, false);
  // Malformed JSON gives a discarded value instead of an exception, so it fails is_object and the
  // text is returned as stored. {"value":"/home/dev"} gives /home/dev, but
  // {"value":"/home/dev","n":1} comes back whole, since n is not a string.
  if (parsed.is_object() && parsed.contains("value")) {
    const bool allText = std::all_of(parsed.begin(), parsed.end(),
                                     [](const auto& value) { return value.is_string(); });
    if (allText) return parsed["value"].get<std::string>();
  }
  return stored;
}

Result<void> Settings::SetDevHomeDir(const std::string& path) {
  // The inner pair makes this an object with one key, the form GetDevHomeDir unwraps. dump escapes
  // quotes and backslashes, so a path that holds them reads back unchanged.
  return shared_.db->SetSetting(setting_keys::kDevHomeDir, nlohmann::json{{"value", path}}.dump());
}

Result<std::string> Settings::BrowseForDirectory() {
  Window* window = shared_.window.load();
  if (window == nullptr) return fail("no window to show the folder chooser in");
  auto chosen = MORVEK_TRY(window->chooseDirectory(std::string(kDirectoryChooserTitle)));
  // A cancelled chooser is not an error: the page gets an empty path.
  return chosen.value_or("");
}

TextMap Settings::DebugEnv() {
  TextMap report;
  report["PATH"] = base::environment::get("PATH").value_or("");
  const std::string brew = base::lookPath("brew");
  report["brew_path"] =
      brew.empty() ? "NOT FOUND: exec: \"brew\": executable file not found in $PATH" : brew;
  for (const char* tool : {"node", "go", "git", "docker"}) {
    const std::string found = base::lookPath(tool);
    report[std::string(tool) + "_path"] = found.empty() ? "NOT FOUND" : found;
  }
  return report;
}

std::string Settings::GetAuthServiceURL() {
  // get() returns a shared owner, so a replace on another thread cannot destroy the client while
  // its address is read.
  return shared_.auth.get()->baseURL();
}

Result<void> Settings::SetAuthServiceURL(const std::string& url) {
  if (url.empty()) return fail("URL cannot be empty");
  // Stored first: if that fails, the early return leaves the client in use as it was.
  MORVEK_TRY(shared_.db->SetSetting(setting_keys::kAuthServiceURL, url), "store URL");
  shared_.auth.replace(NewAuthClient(url));
  return {};
}

}  // namespace morvek::app
