#pragma once

#include <mutex>
#include <string>

#include "support/output_sink.hpp"

namespace morvek::tasks::testing {

// Collects everything written to it; safe from any thread.
class CollectingSink final : public OutputSink {
 public:
  void Write(std::string_view bytes) override;
  std::string text() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards text_
  std::string text_;
};

}  // namespace morvek::tasks::testing
