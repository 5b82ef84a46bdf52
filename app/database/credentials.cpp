/*
 * Seals credential texts for storage and opens them again, under one key that is found on first
 * use and then kept in memory. seal() and open() both get their key through key(), which asks the
 * credential store first and turns to the key file only when the store yields no usable key. The
 * cached key and the flag telling where it came from are shared between threads and change only
 * under the mutex. To move from the file's key to the store's, a caller runs useStoreKey(), opens
 * and seals each value again, and only then calls removeKeyFile().
 */
#include "database/credentials.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "log/log.hpp"
#include "support/build_platform.hpp"

namespace morvek::app {
namespace {

using base::fail;

constexpr std::string_view kSealedPrefix = "morvek-enc:v1:";
constexpr size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;

std::string toBase64(std::string_view bytes) {
  // The length libsodium reports includes a terminating zero: 45 for a key of 32 bytes, whose
  // base64 is 44 characters. The resize below cuts that zero off.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Decoding never yields more bytes than there are characters, so a buffer of the text's size is
// enough. No characters are skipped and no end pointer is passed, so a stray character, even a
// trailing newline, makes the whole text invalid.
std::optional<std::string> fromBase64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

std::string newKey() {
  std::string key(kKeyBytes, '\0');
  crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(key.data()));
  return key;
}

}  // namespace

// No key is looked up here, so constructing a cipher does not wait for the credential store.
// sodium_init returns 1 when the library is already initialised, which is why only negative
// results count as failure.
CredentialCipher::CredentialCipher(std::shared_ptr<KeyStore> store, std::string fallbackKeyFile)
    : store_(std::move(store)), fallbackKeyFile_(std::move(fallbackKeyFile)) {
  if (sodium_init() < 0) std::abort();  // only when the system has no usable randomness
}

bool CredentialCipher::isSealed(std::string_view stored) {
  return stored.starts_with(kSealedPrefix);
}

Result<std::string> CredentialCipher::keyFromFallbackFile(const std::string& reason) {
  std::ifstream existing(fallbackKeyFile_, std::ios::binary);
  if (existing) {
    std::ostringstream content;
    content << existing.rdbuf();
    auto key = fromBase64(content.str());
    // A damaged file is an error and is not replaced: a new key would leave the values sealed
    // under the old one unreadable.
    if (!key || key->size() != kKeyBytes) {
      return fail("the key file " + fallbackKeyFile_ + " does not hold a key");
    }
    return *key;
  }
  const std::string key = newKey();
  const std::string text = toBase64(key);
  // O_EXCL makes this fail if the file has appeared since the check above, instead of overwriting
  // a key another process may already use. The mode is set at creation, so the key is at no moment
  // readable by other users.
  const int fd = ::open(fallbackKeyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail("create " + fallbackKeyFile_ + ": " + std::strerror(errno));
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written) return fail("write " + fallbackKeyFile_ + ": " + std::strerror(errno));
  log::Warn(
      "no credential store available; the key that protects stored credentials is kept in a file",
      {{"path", fallbackKeyFile_}, {"error", reason}});
  return key;
}

std::optional<std::string> CredentialCipher::keyFromStore(std::string& reason) {
  auto stored = store_->loadKey();
  if (!stored) {
    reason = store_->name() + ": " + stored.error().message();
    return std::nullopt;
  }
  if (*stored) {
    if (auto key = fromBase64(**stored); key && key->size() == kKeyBytes) return *key;
    reason = store_->name() + ": the stored key is malformed";
    return std::nullopt;
  }
  std::string key = newKey();
  // The new key is used only once the store has accepted it; otherwise values would be sealed
  // under a key that is lost when the program ends.
  if (auto saved = store_->storeKey(toBase64(key)); !saved) {
    reason = store_->name() + ": " + saved.error().message();
    return std::nullopt;
  }
  return key;
}

// The lock is held during the whole lookup, so two first callers cannot each make a key. A failure
// is not cached, and the next call tries again.
Result<std::string> CredentialCipher::key() {
  std::lock_guard guard(mutex_);
  if (key_) return *key_;
  std::string reason;
  if (auto key = keyFromStore(reason)) {
    key_ = std::move(*key);
    keyIsFromStore_ = true;
    return *key_;
  }
  auto key = keyFromFallbackFile(reason);
  if (!key) return fail(key.error());
  key_ = *key;
  keyIsFromStore_ = false;
  return *key_;
}

bool CredentialCipher::keyFileExists() const {
  return ::access(fallbackKeyFile_.c_str(), F_OK) == 0;
}

// A key that came from the file does not count as settled, so the store is asked again. The cached
// key is replaced only on success.
bool CredentialCipher::useStoreKey() {
  std::lock_guard guard(mutex_);
  if (key_ && keyIsFromStore_) return true;
  std::string reason;
  auto key = keyFromStore(reason);
  if (!key) return false;
  key_ = std::move(*key);
  keyIsFromStore_ = true;
  return true;
}

Result<void> CredentialCipher::removeKeyFile() {
  if (::unlink(fallbackKeyFile_.c_str()) != 0 && errno != ENOENT) {
    return fail("remove " + fallbackKeyFile_ + ": " + std::strerror(errno));
  }
  return {};
}

Result<std::string> CredentialCipher::seal(std::string_view plain) {
  auto secret = key();
  if (!secret) return fail(secret.error());
  // Nonce, ciphertext and tag share one buffer: 24 + 10 + 16 = 50 bytes for a text of 10.
  std::string sealed(kNonceBytes + plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(nonce, kNonceBytes);
  unsigned long long length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(
      nonce + kNonceBytes, &length, reinterpret_cast<const unsigned char*>(plain.data()),
      plain.size(), nullptr, 0, nullptr, nonce,
      reinterpret_cast<const unsigned char*>(secret->data()));
  sealed.resize(kNonceBytes + length);
  return std::string(kSealedPrefix) + toBase64(sealed);
}

namespace {

// The caller must have checked that `sealed` holds at least a nonce and a tag, or the subtraction
// below wraps around. Empty means the tag did not match: another key, or altered bytes.
std::optional<std::string> decryptWith(const std::string& sealed, const std::string& key) {
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  std::string plain(sealed.size() - kNonceBytes - crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long length = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(
          reinterpret_cast<unsigned char*>(plain.data()), &length, nullptr, nonce + kNonceBytes,
          sealed.size() - kNonceBytes, nullptr, 0, nonce,
          reinterpret_cast<const unsigned char*>(key.data())) != 0) {
    return std::nullopt;
  }
  plain.resize(length);
  return plain;
}

}  // namespace

std::vector<std::string> CredentialCipher::otherKeys(const std::string& current) {
  // A value may have been sealed before the key moved between the credential store and
  // the key file (a start while the store did not answer): try the other place too.
  std::vector<std::string> keys;
  if (::access(fallbackKeyFile_.c_str(), F_OK) == 0) {
    std::ifstream file(fallbackKeyFile_, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    if (auto key = fromBase64(content.str()); key && key->size() == kKeyBytes && *key != current) {
      keys.push_back(*key);
    }
  }
  // loadKey is called directly because keyFromStore would make and save a new key in an empty
  // store.
  if (auto stored = store_->loadKey(); stored && *stored) {
    if (auto key = fromBase64(**stored); key && key->size() == kKeyBytes && *key != current) {
      keys.push_back(*key);
    }
  }
  return keys;
}

Result<std::string> CredentialCipher::open(std::string_view stored) {
  if (!isSealed(stored)) return std::string(stored);
  auto secret = key();
  if (!secret) return fail(secret.error());
  auto sealed = fromBase64(stored.substr(kSealedPrefix.size()));
  // An empty text seals to exactly 40 bytes, nonce and tag alone, so that length is still
  // accepted.
  if (!sealed || sealed->size() < kNonceBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES) {
    return fail("a stored credential is malformed");
  }
  if (auto plain = decryptWith(*sealed, *secret)) return *plain;
  for (const std::string& other : otherKeys(*secret)) {
    if (auto plain = decryptWith(*sealed, other)) return *plain;
  }
  return fail("a stored credential cannot be decrypted with the current key");
}

std::shared_ptr<KeyStore> defaultKeyStore() {
  if constexpr (base::buildPlatform() == "darwin") return keychainKeyStore();
  return secretServiceKeyStore();
}

}  // namespace morvek::app
