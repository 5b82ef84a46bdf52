/*
 * Checks that concurrent writes arrive whole and that a closed sink keeps its text unchanged.
 */
#include "support/collecting_sink.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace morvek::base {
namespace {

TEST(CollectingSinkTest, KeepsWholeWritesFromManyThreadsUntilClosed) {
  CollectingSink sink;
  {
    std::jthread a([&] {
      for (int i = 0; i < 1000; ++i) sink.Write("aaaa");
    });
    std::jthread b([&] {
      for (int i = 0; i < 1000; ++i) sink.Write("bbbb");
    });
  }
  // Both threads were joined at the end of the block, so the text is complete: 2 threads x 1000
  // writes x 4 bytes = 8000.
  const std::string text = sink.text();
  EXPECT_EQ(sink.size(), 8000u);
  // Writes never interleave inside one another.
  for (size_t at = 0; at < text.size(); at += 4) {
    EXPECT_TRUE(text.compare(at, 4, "aaaa") == 0 || text.compare(at, 4, "bbbb") == 0) << at;
  }
  sink.close();
  sink.Write("late");
  EXPECT_EQ(sink.text(), text);
}

}  // namespace
}  // namespace morvek::base
