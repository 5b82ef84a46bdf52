/*
 * Runs each piece of work on its own thread and tracks it by id from start to join. A thread's
 * last locked step files its id in ended_; the next start() joins those filed, and joinAll() waits
 * until both containers have the same size.
 */
#include "shell/gtk/call_threads.hpp"

#include <chrono>

namespace morvek::app {

CallThreads::~CallThreads() {
  joinAll();
}

void CallThreads::start(std::function<void()> work) {
  std::vector<std::jthread> finished;
  std::lock_guard guard(mutex_);
  for (const std::uint64_t id : ended_) {
    finished.push_back(std::move(threads_.at(id)));
    threads_.erase(id);
  }
  ended_.clear();
  const std::uint64_t id = nextId_++;
  // The guard is still held here, so even work that returns at once cannot file its id before
  // threads_ holds it.
  threads_.emplace(id, std::jthread([this, id, work = std::move(work)] {
                     work();
                     std::lock_guard guard(mutex_);
                     ended_.push_back(id);
                     callEnded_.notify_all();
                   }));
  // `finished` is joined here, after the guard is released: those threads only had
  // their last lock to give back.
}

void CallThreads::joinAll(const std::function<void()>& whileWaiting) {
  std::unique_lock lock(mutex_);
  while (ended_.size() < threads_.size()) {
    if (whileWaiting) {
      lock.unlock();
      whileWaiting();
      lock.lock();
    }
    callEnded_.wait_for(lock, std::chrono::milliseconds(10),
                        [&] { return ended_.size() == threads_.size(); });
  }
  std::map<std::uint64_t, std::jthread> all = std::move(threads_);
  threads_.clear();
  ended_.clear();
  lock.unlock();
  all.clear();
}

std::size_t CallThreads::size() {
  std::lock_guard guard(mutex_);
  return threads_.size();
}

}  // namespace morvek::app
