#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "database/sqlite.hpp"

namespace morvek::app::sqlite {

// A few connections to one file, handed out one caller at a time. Connections open on
// first need (with their pragmas) and are kept for reuse.
class ConnectionPool {
 public:
  ConnectionPool(std::string path, size_t maxConnections);

  // A connection for the lifetime of the lease; waits while all are busy.
  class Lease {
   public:
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> connection)
        : pool_(&pool), connection_(std::move(connection)) {}
    Lease(Lease&& other) noexcept = default;
    ~Lease();
    Connection* operator->() const { return connection_.get(); }
    Connection& operator*() const { return *connection_; }

   private:
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Fails once the pool is closed.
  Result<Lease> acquire();
  // Closes the idle connections now and the busy ones as they come back.
  void close();

 private:
  void release(std::unique_ptr<Connection> connection);

  const std::string path_;
  const size_t maxConnections_;
  std::mutex mutex_;  // guards idle_ and open_
  std::condition_variable available_;
  std::vector<std::unique_ptr<Connection>> idle_;
  size_t open_ = 0;
  bool closed_ = false;
};

}  // namespace morvek::app::sqlite
