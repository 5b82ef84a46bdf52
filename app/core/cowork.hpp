#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/account.hpp"
#include "core/operation.hpp"
#include "core/settings.hpp"
#include "core/shared_pieces.hpp"

namespace morvek::app {

// Where Claude Desktop's download page is; named in the not-installed message.
inline constexpr std::string_view kClaudeDesktopDownloadURL = "https://claude.ai/download";

// Handing a project to Cowork with the template's setup prompt: a prepare call creates
// (or adopts) the project folder, writes the platform credentials into its .env file and
// downloads the prompt; OpenCowork then opens Claude Desktop's Cowork deep link with the
// folder and the prompt. No task file runs, and there is no state.
class Cowork {
 public:
  Cowork(SharedPieces& shared, Settings& settings, Account& account)
      : shared_(shared), settings_(settings), account_(account) {}
  void registerOperations(OperationTable& table);

  Result<CoworkInstallResult> PrepareCoworkInstallation(int64_t templateID,
                                                        const std::string& projectName);
  Result<CoworkInstallResult> PrepareCoworkExistingProject(int64_t templateID,
                                                           const std::string& dir);
  Result<void> OpenCowork(const std::string& projectDir, const std::string& prompt,
                          const std::string& slug);

  // Writes DIR/.env (mode 0600) with the built-in run variables; may ask the platform for
  // an API token. Error: "could not write .env file: <cause>".
  Result<void> writeEnvFile(const std::string& dir);
  // The prompt at `url`, or empty text when there is no address or it cannot be had (then
  // a warning is logged).
  std::string fetchCoworkPromptSafe(const std::string& url);

 private:
  // The end of both prepares: the prompt, the recent project, the result.
  CoworkInstallResult prepared(const std::string& projectDir, const Template& found);
  Result<void> openDeepLink(const std::string& link);

  SharedPieces& shared_;
  Settings& settings_;
  Account& account_;
};

}  // namespace morvek::app
