#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <thread>

namespace morvek::base {

// The threads an object starts that outlive the call starting them (a waiter for a
// background process, a connection attempt), owned by that object through this registry:
// joinAll(), and the destructor, request stop on every thread and wait for all of them,
// so that the owner's end is their end. Work gets its thread's stop token and must wake
// on it (a stop_callback that cancels its CancelToken or ends its wait), which keeps the
// join bounded. Threads that have ended are joined and dropped as new ones start.
//
// The owner must not be destroyed, nor joinAll() called, on one of its own threads.
class BackgroundThreads {
 public:
  BackgroundThreads() = default;
  BackgroundThreads(const BackgroundThreads&) = delete;
  BackgroundThreads& operator=(const BackgroundThreads&) = delete;
  ~BackgroundThreads();

  // Runs `work` on a new thread. Throws std::system_error when no thread can be started.
  void start(std::move_only_function<void(std::stop_token)> work);

  // Requests stop of every thread and waits until all have ended, those they started
  // meanwhile included.
  void joinAll();

  // How many threads have started and not yet ended.
  size_t running() const;

 private:
  struct Worker {
    std::atomic<bool> ended{false};
    std::jthread thread;  // last: joined before `ended` goes
  };

  mutable std::mutex mutex_;   // guards workers_
  std::list<Worker> workers_;  // a list: each thread refers to its own element
};

}  // namespace morvek::base
