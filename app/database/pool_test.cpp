// The pool's waiting and closing, with real connections to a file in a temporary directory.
#include "database/pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <thread>

#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace morvek::app::sqlite {
namespace {

using namespace std::chrono_literals;
using base::testing::eventually;

// Borrows a connection on its own thread and keeps it until destroyed. A borrower still
// waiting then closes the pool, which wakes it. One that not even that wakes would hang the
// join: the test program then ends with a failure instead.
class Borrower {
 public:
  explicit Borrower(std::shared_ptr<ConnectionPool> pool)
      : pool_(std::move(pool)), thread_([this] { borrow(); }) {}
  ~Borrower() {
    if (!done_) pool_->close();
    giveBack_ = true;
    giveBack_.notify_one();
    if (!eventually([&] { return finished_.load(); }, 10s)) {
      ADD_FAILURE() << "a borrower is still waiting after the pool was closed";
      std::_Exit(1);
    }
  }
  Borrower(const Borrower&) = delete;
  Borrower& operator=(const Borrower&) = delete;

  bool done() const { return done_; }
  Connection* connection() const { return done_ ? connection_ : nullptr; }
  std::string error() const { return done_ ? error_ : "<still waiting>"; }

 private:
  void borrow() {
    {
      auto lease = pool_->acquire();
      connection_ = lease ? &**lease : nullptr;
      error_ = lease ? "" : lease.error().message();
      done_ = true;
      giveBack_.wait(false);
    }
    finished_ = true;
  }

  std::shared_ptr<ConnectionPool> pool_;
  Connection* connection_ = nullptr;  // written before `done_`, read after it
  std::string error_;                 // likewise
  std::atomic<bool> done_ = false;
  std::atomic<bool> giveBack_ = false;
  std::atomic<bool> finished_ = false;
  std::jthread thread_;  // last: starts once everything above exists, joined first
};

class PoolTest : public ::testing::Test {
 protected:
  // A lease that the pool has free now; none after a (reported) failure.
  std::optional<ConnectionPool::Lease> lendNow() {
    auto lease = pool_->acquire();
    EXPECT_TRUE(lease) << lease.error().message();
    if (!lease) return std::nullopt;
    return std::move(*lease);
  }

  base::testing::TempDir dir_;
  std::shared_ptr<ConnectionPool> pool_ = std::make_shared<ConnectionPool>(dir_ / "pool.db", 1);
};

TEST_F(PoolTest, ABorrowerWaitsForTheConnectionInUseAndGetsItWhenReturned) {
  auto held = lendNow();
  ASSERT_TRUE(held);
  Connection* first = &**held;
  ASSERT_TRUE(first->exec("CREATE TABLE t (x)"));

  Borrower borrower(pool_);
  // Still waiting a moment later: the pool's one connection is lent out. (A slow machine
  // can only make this pass more easily, never fail wrongly.)
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(borrower.done());

  held.reset();
  ASSERT_TRUE(eventually([&] { return borrower.done(); }, 10s)) << "returning did not wake";
  EXPECT_EQ(borrower.error(), "");
  EXPECT_EQ(borrower.connection(), first);  // the same connection, not a second one
}

TEST_F(PoolTest, ClosingWakesWaitersAndLaterBorrowsFail) {
  auto held = lendNow();
  ASSERT_TRUE(held);
  Borrower borrower(pool_);
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(borrower.done());

  pool_->close();
  ASSERT_TRUE(eventually([&] { return borrower.done(); }, 10s)) << "closing did not wake";
  EXPECT_EQ(borrower.error(), "sql: database is closed");

  // A connection that comes back after closing is closed, not lent again.
  held.reset();
  const auto later = pool_->acquire();
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().message(), "sql: database is closed");
}

TEST_F(PoolTest, AFailedOpenFreesItsPlaceForTheNextBorrower) {
  const auto pool = std::make_shared<ConnectionPool>(dir_ / "missing/pool.db", 1);
  const auto first = pool->acquire();
  ASSERT_FALSE(first);
  Borrower second(pool);
  ASSERT_TRUE(eventually([&] { return second.done(); }, 10s)) << "the failed open kept its place";
  EXPECT_EQ(second.error(), first.error().message());
}

}  // namespace
}  // namespace morvek::app::sqlite
