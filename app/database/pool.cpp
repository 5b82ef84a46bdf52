/*
 * Lends connections under one mutex and opens new ones only while fewer than the maximum exist.
 * open_ counts idle, lent and currently opening connections, so a place is taken before the file
 * is opened. Returned connections wake one waiter; closing wakes all.
 */
#include "database/pool.hpp"

namespace morvek::app::sqlite {

ConnectionPool::ConnectionPool(std::string path, size_t maxConnections)
    : path_(std::move(path)), maxConnections_(maxConnections == 0 ? 1 : maxConnections) {}

ConnectionPool::Lease::~Lease() {
  // A moved-from lease holds null and returns nothing.
  if (connection_) pool_->release(std::move(connection_));
}

Result<ConnectionPool::Lease> ConnectionPool::acquire() {
  std::unique_lock lock(mutex_);
  available_.wait(lock, [&] { return closed_ || !idle_.empty() || open_ < maxConnections_; });
  if (closed_) return base::fail("sql: database is closed");
  if (!idle_.empty()) {
    std::unique_ptr<Connection> connection = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(connection));
  }
  // Reserves the place before unlocking, so a slow open blocks nobody else and the maximum still
  // holds.
  ++open_;
  lock.unlock();
  auto opened = Connection::open(path_);
  if (!opened) {
    std::lock_guard guard(mutex_);
    --open_;
    available_.notify_one();
    return base::fail(opened.error());
  }
  return Lease(*this, std::move(*opened));
}

void ConnectionPool::release(std::unique_ptr<Connection> connection) {
  std::lock_guard guard(mutex_);
  if (closed_) {
    --open_;
    return;  // the connection closes here
  }
  idle_.push_back(std::move(connection));
  available_.notify_one();
}

void ConnectionPool::close() {
  std::lock_guard guard(mutex_);
  closed_ = true;
  open_ -= idle_.size();
  idle_.clear();
  available_.notify_all();
}

}  // namespace morvek::app::sqlite
