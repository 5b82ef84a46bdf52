#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app::sqlite {

using base::Result;

// One prepared statement; bind parameters from 1, step, read columns by index.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}
  Statement(Statement&& other) noexcept
      : db_(other.db_), statement_(std::exchange(other.statement_, nullptr)) {}
  Statement& operator=(Statement&&) = delete;
  ~Statement() { sqlite3_finalize(statement_); }

  Statement& bind(int index, std::string_view text);
  Statement& bind(int index, int64_t number);
  Statement& bindNull(int index);

  // True while a row is available; false when done. Errors carry SQLite's message.
  Result<bool> step();
  // Runs to completion, for statements without rows, and resets for another use.
  Result<void> run();
  // Makes the statement ready to run again (bindings stay).
  void reset() { sqlite3_reset(statement_); }

  std::string text(int column) const;
  std::optional<std::string> optionalText(int column) const;
  int64_t integer(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* statement_;
};

// One connection with the pragmas every connection of the store needs: a busy timeout,
// write-ahead journaling (checked), foreign keys, and secure delete (replaced values are
// overwritten, not left in free pages).
class Connection {
 public:
  static Result<std::unique_ptr<Connection>> open(const std::string& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<Statement> prepare(std::string_view sql);
  // Runs one or more statements without parameters.
  Result<void> exec(std::string_view sql);
  int64_t lastInsertRowID() const { return sqlite3_last_insert_rowid(db_); }
  int changes() const { return sqlite3_changes(db_); }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// The message of the connection's last error, as SQLite words it.
std::string errorMessage(sqlite3* db);

}  // namespace morvek::app::sqlite
