#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "model/base_names.hpp"
#include "support/output_sink.hpp"

namespace morvek::tasks {

// Looks for texts in a command's output while it arrives, comparing both case-folded
// (foldCase), as if the whole output were folded and searched once it is complete: a text
// split across writes, or a character split across writes, is found all the same. The
// output itself is not kept, since a command may print far more than is worth holding and
// is only asked about when it failed. Writes may come from any thread, one at a time.
class OutputSearch final : public OutputSink {
 public:
  explicit OutputSearch(const std::vector<std::string>& wanted);

  void Write(std::string_view bytes) override;
  // Ends the search: what is held back is searched, and later writes are dropped (a
  // background command goes on writing after its caller has looked).
  void close();

  // Whether `wanted[index]` occurred in what was written before close(). An empty text
  // always occurs.
  bool found(size_t index) const;

 private:
  void searchLocked(std::string_view bytes);
  // Looks for each text not found yet in `bytes` as ASCII output, without folding them, and
  // gives whether they are ASCII; when they are not, the texts it could not rule out are
  // still to be looked for.
  bool searchAsciiLocked(std::string_view bytes);
  // Marks each text not found yet that the window holds.
  void markFoundInWindow();

  struct Wanted {
    std::string folded;
    bool found;
  };

  mutable std::mutex mutex_;  // guards everything below
  std::vector<Wanted> wanted_;
  size_t unfound_ = 0;
  size_t longest_ = 0;
  bool allWantedAscii_ = true;  // then ASCII output is searched without a folded copy
  // The start of a character that the next write completes.
  std::string unfinishedCharacter_;
  // The folded output's last bytes (one fewer than the longest text), which a match that
  // the next write completes begins in, followed while searching by the folded write.
  std::string window_;
  bool closed_ = false;
};

}  // namespace morvek::tasks
