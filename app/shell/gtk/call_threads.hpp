#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace morvek::app {

// The threads that the page's calls run on. Each call gets a thread of its own, so a slow
// operation never holds up the others; the owner waits for every one of them when it goes,
// so nothing of a call outlives the window that started it. Threads that have ended are
// joined as new ones start.
class CallThreads {
 public:
  CallThreads() = default;
  ~CallThreads();
  CallThreads(const CallThreads&) = delete;
  CallThreads& operator=(const CallThreads&) = delete;

  void start(std::function<void()> work);

  // Waits until every call has ended and joins its thread. A call may be waiting for
  // something of the waiting thread's own (its main loop): `whileWaiting` runs again and
  // again meanwhile, until none is left.
  void joinAll(const std::function<void()>& whileWaiting = {});

  // Threads not joined yet, ended or not; for tests.
  std::size_t size();

 private:
  std::mutex mutex_;  // guards threads_, ended_ and nextId_
  std::condition_variable callEnded_;
  std::map<std::uint64_t, std::jthread> threads_;
  std::vector<std::uint64_t> ended_;  // of threads_, those whose call has returned
  std::uint64_t nextId_ = 0;
};

}  // namespace morvek::app
