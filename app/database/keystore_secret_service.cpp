// The linux key store: a secret in the default collection of the Secret Service, through
// libsecret. Every call has a time limit: a hung service daemon would otherwise block it
// for long. A locked collection answers lookups with nothing, so it counts as unusable.
#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "database/credentials.hpp"

namespace morvek::app {
namespace {

using base::fail;

constexpr auto kCallLimit = std::chrono::seconds(10);

// Lookups match the schema name as well as the attributes, so changing either would leave a stored
// key unfound. The entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema value = {
      "org.morvek.Desktop.SettingsKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &value;
}

constexpr const char* kPurpose = "settings-encryption";

// A GCancellable that cancels itself when the limit passes.
class TimedCancellable {
 public:
  TimedCancellable() : cancellable_(g_cancellable_new()) {
    // The mutex guards no data; the timed wait just requires a lock.
    timer_ = std::jthread([this](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any wake;
      std::unique_lock lock(mutex);
      // The predicate stays false, so the wait returns false both at the limit and on a stop
      // request. The second check tells them apart and keeps a finished call from being cancelled.
      if (!wake.wait_for(lock, stop, kCallLimit, [] { return false; }) && !stop.stop_requested()) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~TimedCancellable() {
    // The thread must have ended before the reference is given up, as it may still be cancelling
    // the object. Leaving the join to the member's own destructor would come after the unref.
    timer_.request_stop();
    timer_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::jthread timer_;
};

// Frees the error it is given, so the caller's pointer must not be used afterwards.
std::string takeError(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// The default collection, unlocked, or why it cannot be used.
Result<void> usableDefaultCollection(GCancellable* cancellable) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, cancellable, &error);
  if (service == nullptr) return fail(takeError(error));
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
  g_object_unref(service);
  // Null without an error means that no collection carries the default alias.
  if (collection == nullptr) {
    return fail(error != nullptr ? takeError(error) : std::string("no default collection"));
  }
  const bool locked = secret_collection_get_locked(collection);
  g_object_unref(collection);
  if (locked) return fail("the default collection is locked");
  return {};
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  std::string name() const override { return "secret service"; }

  Result<std::optional<std::string>> loadKey() override {
    // One limit covers the collection check and the lookup together.
    TimedCancellable cancellable;
    if (auto usable = usableDefaultCollection(cancellable.get()); !usable) {
      return fail(usable.error());
    }
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), cancellable.get(), &error, "purpose",
                                                kPurpose, nullptr);
    // Has to come before the null test: a failed lookup also returns null, and would otherwise
    // pass for a key that was never stored.
    if (error != nullptr) return fail(takeError(error));
    if (secret == nullptr) return std::optional<std::string>();
    std::string key(secret);
    // Wipes the memory before freeing it, so the copy is made first.
    secret_password_free(secret);
    return std::optional<std::string>(std::move(key));
  }

  Result<void> storeKey(const std::string& key) override {
    TimedCancellable cancellable;
    GError* error = nullptr;
    // An item with the same attributes is updated, so there stays one key.
    const gboolean stored = secret_password_store_sync(
        schema(), SECRET_COLLECTION_DEFAULT, "Morvek Desktop settings key", key.c_str(),
        cancellable.get(), &error, "purpose", kPurpose, nullptr);
    if (!stored) return fail(takeError(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<KeyStore> secretServiceKeyStore() {
  return std::make_shared<SecretServiceKeyStore>();
}

}  // namespace morvek::app
