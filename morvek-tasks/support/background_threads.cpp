#include "support/background_threads.hpp"

namespace morvek::base {

BackgroundThreads::~BackgroundThreads() {
  joinAll();
}

void BackgroundThreads::start(std::move_only_function<void(std::stop_token)> work) {
  std::lock_guard guard(mutex_);
  // Ended threads have returned from their work, so joining them takes no time.
  workers_.remove_if([](const Worker& worker) { return worker.ended.load(); });
  Worker& worker = workers_.emplace_back();
  try {
    worker.thread = std::jthread([&worker, work = std::move(work)](std::stop_token stop) mutable {
      // What the work holds is released before the thread counts as ended, so that
      // nothing of it is left to run when start() drops the thread.
      {
        auto owned = std::move(work);
        owned(std::move(stop));
      }
      worker.ended = true;
    });
  } catch (...) {
    workers_.pop_back();
    throw;
  }
}

void BackgroundThreads::joinAll() {
  while (true) {
    std::list<Worker> taken;
    {
      std::lock_guard guard(mutex_);
      taken.splice(taken.end(), workers_);
    }
    if (taken.empty()) return;
    // Every thread is asked first, so that they wind down together rather than in turn.
    for (Worker& worker : taken) worker.thread.request_stop();
    taken.clear();
  }
}

size_t BackgroundThreads::running() const {
  std::lock_guard guard(mutex_);
  size_t count = 0;
  for (const Worker& worker : workers_) count += worker.ended.load() ? 0 : 1;
  return count;
}

}  // namespace morvek::base
