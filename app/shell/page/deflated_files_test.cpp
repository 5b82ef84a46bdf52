/*
 * Checks that inflating undoes deflating, that damaged streams are refused, and that deflateTree
 * mirrors a folder without leftovers. The tree test fills one temporary folder, deflates it into
 * another and inflates each result to compare it with its source.
 */
#include "shell/page/deflated_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "testing/temp_dir.hpp"

namespace morvek::app {
namespace {

namespace fs = std::filesystem;
using base::testing::TempDir;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // deflateTree reads it.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes that barely compress, so that the inflated file outgrows any first guess at its size.
std::string noise(std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods;
    // the fixed seed gives the same bytes on every run.
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

TEST(DeflatedFiles, InflateGivesBackTheExactBytes) {
  // The length is explicit because the text holds NULs; as a plain C string it would end after
  // "a".
  const std::string binary("a\0b\0\xff\x80", 6);
  // The 3,000,000 equal bytes deflate to about a thousandth, so inflateBytes, starting at four
  // times its input plus 64, must double its buffer several times.
  for (const std::string& bytes :
       {std::string(), std::string("x"), binary, std::string(3'000'000, 'a'), noise(200'000)}) {
    const std::string deflated = deflateBytes(bytes);
    const auto inflated = inflateBytes(deflated);
    ASSERT_TRUE(inflated.has_value()) << bytes.size();
    EXPECT_EQ(*inflated, bytes) << bytes.size();
    EXPECT_EQ(deflateBytes(bytes), deflated) << "the same bytes deflate the same way";
  }
}

TEST(DeflatedFiles, DamagedOrShortStreamsAreRefused) {
  const std::string deflated = deflateBytes(std::string(100'000, 'a') + noise(1000));
  std::string flipped = deflated;
  flipped[deflated.size() / 2] ^= 0x55;
  std::string trailing = deflated + "more";
  // With one byte cut off, all the data still decodes but the closing checksum is incomplete; with
  // "more" appended, input is left after the stream's end.
  for (const std::string& damaged :
       {std::string(), deflated.substr(0, deflated.size() / 2),
        deflated.substr(0, deflated.size() - 1), flipped, trailing, std::string("not zlib")}) {
    EXPECT_FALSE(inflateBytes(damaged).has_value()) << damaged.size();
  }
}

TEST(DeflatedFiles, TreeHoldsEveryFileDeflatedAndNothingStale) {
  TempDir from;
  TempDir to;
  writeAll(from.path() / "index.html", "<!doctype html>");
  writeAll(from.path() / "assets/app.js", noise(70'000));
  writeAll(from.path() / "assets/empty.css", "");
  // What an earlier build left: a script under a name the page no longer has.
  writeAll(to.path() / "assets/app-old.js", "old");

  ASSERT_TRUE(deflateTree(from.path(), to.path()).has_value());

  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(to.path())) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), to.path());
    written.push_back(relative.string());
    const auto inflated = inflateBytes(readAll(entry.path()));
    ASSERT_TRUE(inflated.has_value()) << relative;
    EXPECT_EQ(*inflated, readAll(from.path() / relative)) << relative;
  }
  // Directory iteration has no set order.
  std::ranges::sort(written);
  EXPECT_EQ(written, (std::vector<std::string>{"assets/app.js", "assets/empty.css", "index.html"}));
}

TEST(DeflatedFiles, TreeFailsOnAMissingFolder) {
  TempDir to;
  EXPECT_FALSE(deflateTree(to.path() / "missing", to.path() / "out").has_value());
}

}  // namespace
}  // namespace morvek::app
