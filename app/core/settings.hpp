#pragma once

#include <string>
#include <string_view>

#include "core/operation.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// The folder chooser's title, used for the development home and for adding a project.
inline constexpr std::string_view kDirectoryChooserTitle = "Select Development Home Directory";

// Settings, the development home, the folder chooser, the tool report and the platform
// address.
class Settings {
 public:
  explicit Settings(SharedPieces& shared) : shared_(shared) {}
  void registerOperations(OperationTable& table);

  // Any setting but the credentials (auth_token, api_token), which stay in the back-end.
  Result<std::string> GetSetting(const std::string& key);
  Result<void> SetSetting(const std::string& key, const std::string& value);
  Result<std::string> GetDevHomeDir();
  Result<void> SetDevHomeDir(const std::string& path);
  Result<std::string> BrowseForDirectory();
  TextMap DebugEnv();
  std::string GetAuthServiceURL();
  Result<void> SetAuthServiceURL(const std::string& url);

 private:
  SharedPieces& shared_;
};

}  // namespace morvek::app
