// The darwin key store: a generic password in the user's login keychain, through the
// system's `security` tool.
#include <fmt/format.h>

#include "database/credentials.hpp"
#include "executor/process.hpp"

namespace morvek::app {
namespace {

using base::fail;

constexpr const char* kService = "Morvek Desktop";
constexpr const char* kAccount = "settings-key";
constexpr int kItemNotFound = 44;  // what `security` exits with for a missing item

std::string describe(const tasks::ExitStatus& status) {
  return status.signaled ? fmt::format("security ended by signal {}", status.code)
                         : fmt::format("security exited with status {}", status.code);
}

class KeychainKeyStore final : public KeyStore {
 public:
  std::string name() const override { return "keychain"; }

  Result<std::optional<std::string>> loadKey() override {
    std::string output;
    auto status =
        tasks::runProcess({.program = "security",
                           .args = {"find-generic-password", "-s", kService, "-a", kAccount, "-w"},
                           .captureStdout = &output},
                          base::CancelToken().withTimeout(std::chrono::seconds(30)));
    if (!status) return fail(status.error());
    if (!status->signaled && status->code == kItemNotFound) return std::optional<std::string>();
    if (status->signaled || status->code != 0) return fail(describe(*status));
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    return std::optional<std::string>(output);
  }

  Result<void> storeKey(const std::string& key) override {
    // Interactive mode reads the command from standard input, so the key never shows in
    // the process list. The key is base64: nothing in it needs quoting.
    auto status = tasks::runProcess(
        {.program = "security",
         .args = {"-i"},
         .stdinText = fmt::format("add-generic-password -U -s \"{}\" -a {} -w {}\n", kService,
                                  kAccount, key)},
        base::CancelToken().withTimeout(std::chrono::seconds(30)));
    if (!status) return fail(status.error());
    if (status->signaled || status->code != 0) return fail(describe(*status));
    return {};
  }
};

}  // namespace

std::shared_ptr<KeyStore> keychainKeyStore() {
  return std::make_shared<KeychainKeyStore>();
}

}  // namespace morvek::app
