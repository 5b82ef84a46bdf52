#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "support/output_sink.hpp"

namespace morvek::base {

// Keeps everything written to it, in the order the writes arrive, from any thread: a
// command's output collected for a look once it has run. After close() writes are
// dropped, for a background command that goes on writing once its caller has looked.
class CollectingSink final : public OutputSink {
 public:
  void Write(std::string_view bytes) override;
  void close();

  std::string text() const;
  size_t size() const;

 private:
  mutable std::mutex mutex_;  // guards text_ and closed_
  std::string text_;
  bool closed_ = false;
};

}  // namespace morvek::base
