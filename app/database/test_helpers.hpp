#pragma once

// Test helpers for the store: a loopback manifest server, a raw SQLite handle for
// inspecting or preparing files, and an in-memory key store.

#include <httplib.h>
#include <sqlite3.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "database/credentials.hpp"

namespace morvek::app::testing {

// Serves whatever `body` and `status` hold at "/templates.json" (and any other path
// registered by the test) on 127.0.0.1.
class ManifestServer {
 public:
  ManifestServer() {
    server_.Get("/templates.json", [this](const httplib::Request&, httplib::Response& response) {
      std::lock_guard guard(mutex_);
      response.status = status_;
      response.set_content(body_, "application/json");
      ++requests_;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~ManifestServer() {
    server_.stop();
    thread_.join();
  }
  void serve(std::string body, int status = 200) {
    std::lock_guard guard(mutex_);
    body_ = std::move(body);
    status_ = status;
  }
  int requests() {
    std::lock_guard guard(mutex_);
    return requests_;
  }
  std::string url(const std::string& path = "/templates.json") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  httplib::Server& server() { return server_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;  // guards body_, status_, requests_
  std::string body_ = R"({"version": "1", "templates": []})";
  int status_ = 200;
  int requests_ = 0;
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
    if (unavailable_) return tasks::fail("no credential store here");
    return key_;
  }
  Result<void> storeKey(const std::string& key) override {
    if (unavailable_) return tasks::fail("no credential store here");
    key_ = key;
    return {};
  }

 private:
  bool unavailable_;
  std::optional<std::string> key_;
};

}  // namespace morvek::app::testing
