#pragma once

#include <string_view>

namespace morvek::base {

// Where a command's output goes: bytes in arbitrary chunks, as the process wrote them.
// Sinks are shared (std::shared_ptr) because a background command keeps writing after
// the call that started it has returned; Write is called from output-copying threads.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
  // The stream has ended: no write follows. A sink that holds bytes back between writes
  // passes them on now.
  virtual void End() {}
};

}  // namespace morvek::base
