#pragma once

// Test helpers for the store: an in-memory manifest, a raw SQLite handle for
// inspecting or preparing files, and an in-memory key store.

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/credentials.hpp"
#include "database/database.hpp"
#include "manifest/manifest_parser.hpp"

namespace morvek::app::testing {

// A template manifest in memory: each read gives what `serve` set last (through the
// manifest parser), or fails with what `failWith` set.
class ManifestStub {
 public:
  explicit ManifestStub(std::string text = R"({"version": "1", "templates": []})") {
    serve(std::move(text));
  }
  void serve(std::string text) {
    std::lock_guard guard(state_->mutex);
    state_->text = std::move(text);
    state_->failure.reset();
  }
  void failWith(std::string message) {
    std::lock_guard guard(state_->mutex);
    state_->failure = std::move(message);
  }
  Result<std::vector<Template>> templates() const { return source()(); }
  // A source for the start's catalogue refresh; it stays valid after the stub is gone.
  std::function<Result<std::vector<Template>>()> source() const {
    return [state = state_]() -> Result<std::vector<Template>> {
      std::lock_guard guard(state->mutex);
      if (state->failure) return base::fail(*state->failure);
      return parseManifest(state->text);
    };
  }

 private:
  struct State {
    std::mutex mutex;  // guards the fields below
    std::string text;
    std::optional<std::string> failure;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A raw connection for preparing old layouts and reading what the store wrote.
class RawDatabase {
 public:
  explicit RawDatabase(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawDatabase() { sqlite3_close(db_); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = error ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in: " + sql);
    }
  }
  // The first column of every row of a query, as text.
  std::vector<std::string> column(const std::string& sql) {
    std::vector<std::string> values;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      values.emplace_back(text ? reinterpret_cast<const char*>(text) : "<null>");
    }
    sqlite3_finalize(statement);
    return values;
  }

 private:
  sqlite3* db_ = nullptr;
};

// A credential store in memory; `unavailable` makes it answer like a machine without one.
class MemoryKeyStore final : public KeyStore {
 public:
  explicit MemoryKeyStore(bool unavailable = false) : unavailable_(unavailable) {}
  std::string name() const override { return "memory"; }
  Result<std::optional<std::string>> loadKey() override {
    if (unavailable_) return base::fail("no credential store here");
    return key_;
  }
  Result<void> storeKey(const std::string& key) override {
    if (unavailable_) return base::fail("no credential store here");
    key_ = key;
    return {};
  }

 private:
  bool unavailable_;
  std::optional<std::string> key_;
};

}  // namespace morvek::app::testing
