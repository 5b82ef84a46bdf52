#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace morvek::app {

using base::Result;

// Where the key that protects stored credentials lives: the operating system's
// credential store. An error means the store cannot be used at all (none running,
// locked); "no key yet" is an empty optional.
class KeyStore {
 public:
  virtual ~KeyStore() = default;
  virtual std::string name() const = 0;
  virtual Result<std::optional<std::string>> loadKey() = 0;
  virtual Result<void> storeKey(const std::string& key) = 0;
};

// linux: the Secret Service (libsecret), with a time limit on every call.
std::shared_ptr<KeyStore> secretServiceKeyStore();
// darwin: the login keychain through the `security` tool (the key goes through its
// standard input, never its arguments).
std::shared_ptr<KeyStore> keychainKeyStore();
// The store of the platform the program was built for.
std::shared_ptr<KeyStore> defaultKeyStore();

// Encrypts credential values (XChaCha20-Poly1305) under a key from the credential store,
// or, when no store answers, from a key file of its own (mode 0600) beside the database.
// The key is looked up on first use, in the store first: the file is a stopgap (a locked
// keyring at start), never preferred to a store that answers.
class CredentialCipher {
 public:
  CredentialCipher(std::shared_ptr<KeyStore> store, std::string fallbackKeyFile);

  // Whether the key file exists: values may still be sealed under its key.
  bool keyFileExists() const;
  // Seals under the store's key from now on if the store answers (true); false while it
  // does not, and sealing stays as it was.
  bool useStoreKey();
  // Once every value sealed under the file's key has been sealed again.
  Result<void> removeKeyFile();

  // "morvek-enc:v1:" followed by base64 of nonce and ciphertext.
  Result<std::string> seal(std::string_view plain);
  // The plain text of a sealed value; a value without the prefix is returned as it is
  // (written before values were sealed).
  Result<std::string> open(std::string_view stored);
  static bool isSealed(std::string_view stored);

 private:
  Result<std::string> key();
  // The store's key, made and stored there if it has none; empty with the reason when the
  // store cannot be used. Called with mutex_ held.
  std::optional<std::string> keyFromStore(std::string& reason);
  Result<std::string> keyFromFallbackFile(const std::string& reason);
  std::vector<std::string> otherKeys(const std::string& current);

  std::shared_ptr<KeyStore> store_;
  std::string fallbackKeyFile_;
  std::mutex mutex_;  // guards key_ and keyIsFromStore_
  std::optional<std::string> key_;
  bool keyIsFromStore_ = false;
};

}  // namespace morvek::app
