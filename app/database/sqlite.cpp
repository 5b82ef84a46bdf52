/*
 * Wraps SQLite's C interface so that failures come back as Result values carrying SQLite's
 * message. Connection::open configures the handle and checks it before anyone gets it; prepare
 * then yields Statements, which are bound, stepped and read column by column. A Statement borrows
 * its connection's handle for error messages, so it must not be stepped after the Connection is
 * gone. The handle is opened without SQLite's own mutex, so two threads must not use one
 * connection at the same time.
 */
#include "database/sqlite.hpp"

#include <fmt/format.h>

namespace morvek::app::sqlite {

using base::fail;

std::string errorMessage(sqlite3* db) {
  return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

Statement& Statement::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go away before the
  // statement runs.
  sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()),
                    SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bind(int index, int64_t number) {
  sqlite3_bind_int64(statement_, index, number);
  return *this;
}

Statement& Statement::bindNull(int index) {
  sqlite3_bind_null(statement_, index);
  return *this;
}

Result<bool> Statement::step() {
  const int code = sqlite3_step(statement_);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  return fail(errorMessage(db_));
}

Result<void> Statement::run() {
  while (true) {
    auto row = step();
    if (!row) {
      // The message was already copied by step(), so resetting cannot change it.
      reset();
      return fail(row.error());
    }
    if (!*row) {
      reset();
      return {};
    }
  }
}

std::string Statement::text(int column) const {
  // Fetch the text before its size: sqlite3_column_bytes then counts the bytes of the UTF-8 form,
  // and embedded zero bytes survive.
  const auto* bytes = sqlite3_column_text(statement_, column);
  if (bytes == nullptr) return "";
  return std::string(reinterpret_cast<const char*>(bytes),
                     static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> Statement::optionalText(int column) const {
  // text() turns NULL into "", so the type check is what tells the two apart.
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return std::nullopt;
  return text(column);
}

int64_t Statement::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
    // A failed open can still leave a handle: take its message first, then close it.
    std::string message = errorMessage(db);
    sqlite3_close(db);
    return fail(message);
  }
  // From here on the Connection owns the handle, so each early return below closes it.
  std::unique_ptr<Connection> connection(new Connection(db));
  sqlite3_busy_timeout(db, 5000);
  sqlite3_extended_result_codes(db, 1);

  // Pragmas take effect outside transactions, on each connection separately.
  auto journal = connection->prepare("PRAGMA journal_mode=WAL");
  if (!journal) return fail(journal.error());
  auto row = journal->step();
  if (!row) return fail(row.error());
  // SQLite answers with the mode now in force instead of failing; an in-memory database answers
  // "memory" and is refused here.
  if (!*row || journal->text(0) != "wal") {
    return fail("journal mode is \"" + (*row ? journal->text(0) : std::string()) + "\", not wal");
  }
  if (auto ok = connection->exec("PRAGMA foreign_keys=ON; PRAGMA secure_delete=ON;"); !ok) {
    return fail(ok.error());
  }
  return connection;
}

Connection::~Connection() {
  // The v2 form tolerates statements not yet finalized and puts off the real close until they are.
  sqlite3_close_v2(db_);
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) !=
      SQLITE_OK) {
    return fail(errorMessage(db_));
  }
  return Statement(db_, statement);
}

Result<void> Connection::exec(std::string_view sql) {
  char* error = nullptr;
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error != nullptr ? error : errorMessage(db_);
    sqlite3_free(error);
    return fail(message);
  }
  return {};
}

}  // namespace morvek::app::sqlite
