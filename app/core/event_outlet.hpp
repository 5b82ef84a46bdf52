#pragma once

#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <string>

#include "core/window.hpp"

namespace morvek::app {

// Where the runs' events go: the window, until the program closes. A run's background
// processes (a development server) go on reporting after their run has ended, from threads
// of the executor that may outlive the window and the App; they hold the outlet, and
// closing it ends every sending at once: once close() has returned, nothing reaches the
// window through it any more.
class RunEventOutlet {
 public:
  void open(Window* window) {
    std::unique_lock guard(mutex_);
    window_ = window;
  }
  void close() {
    std::unique_lock guard(mutex_);
    window_ = nullptr;
  }
  void emit(const std::string& event, const nlohmann::ordered_json& payload) {
    std::shared_lock guard(mutex_);
    if (window_ != nullptr) window_->emit(event, payload);
  }

 private:
  std::shared_mutex mutex_;  // guards window_; held shared while sending
  Window* window_ = nullptr;
};

}  // namespace morvek::app
