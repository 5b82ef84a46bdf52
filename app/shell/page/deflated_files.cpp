/*
 * Deflates a folder into a mirror tree and inflates single files from memory, both in the zlib
 * format with its header and checksum. deflateTree empties the target, then takes each file
 * through readFile, deflateBytes and writeFile. It stops at the first failure, which can leave a
 * partial tree.
 */
#include "shell/page/deflated_files.hpp"

#include <zlib.h>

#include <fstream>
#include <system_error>

namespace morvek::app {
namespace {

base::Result<std::string> readFile(const std::filesystem::path& path) {
  // Opened at the end so that tellg gives the size; a read that cannot fill that many bytes counts
  // as a failure.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  if (size < 0) return base::fail("cannot read " + path.string());
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  if (!in) return base::fail("cannot read " + path.string());
  return bytes;
}

base::Result<void> writeFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk may show up only here; a test before it would miss
  // that.
  out.close();
  if (!out) return base::fail("cannot write " + path.string());
  return {};
}

}  // namespace

std::string deflateBytes(std::string_view bytes) {
  // compress2 takes size as the room available and overwrites it with the length written.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string deflated(size, '\0');
  // Only too small an output can fail, and compressBound rules that out.
  (void)compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                  Z_BEST_COMPRESSION);
  deflated.resize(size);
  return deflated;
}

std::optional<std::string> inflateBytes(std::string_view deflated) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  stream.avail_in = static_cast<uInt>(deflated.size());
  // Text and scripts shrink to about a third; the output grows as needed.
  std::string bytes(deflated.size() * 4 + 64, '\0');
  int status = Z_OK;
  while (status == Z_OK) {
    // Growing first keeps avail_out above zero, so a Z_BUF_ERROR that ends the loop means the
    // input ran out. For 100 deflated bytes the room is 464, then 928. next_out is set anew
    // because resize can move the buffer.
    if (stream.total_out == bytes.size()) bytes.resize(bytes.size() * 2);
    stream.next_out = reinterpret_cast<Bytef*>(bytes.data() + stream.total_out);
    stream.avail_out = static_cast<uInt>(bytes.size() - stream.total_out);
    status = inflate(&stream, Z_NO_FLUSH);
  }
  // Anything but the stream's end (a damaged stream, or one that stops early and leaves
  // inflate wanting more) is not the file.
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  bytes.resize(stream.total_out);
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return bytes;
}

base::Result<void> deflateTree(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code error;
  // This runs before `from` is read, so `to` must not be `from` or a folder that holds it.
  std::filesystem::remove_all(to, error);
  if (error) return base::fail("cannot empty " + to.string() + ": " + error.message());
  std::filesystem::create_directories(to, error);
  if (error) return base::fail("cannot create " + to.string() + ": " + error.message());
  for (auto entry = std::filesystem::recursive_directory_iterator(from, error);
       !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
    const std::filesystem::path target = to / std::filesystem::relative(entry->path(), from);
    // A folder is visited before its contents, so a file's parent already exists under `to` when
    // writeFile opens it.
    if (entry->is_directory()) {
      std::filesystem::create_directories(target, error);
      if (error) return base::fail("cannot create " + target.string() + ": " + error.message());
      continue;
    }
    auto bytes = readFile(entry->path());
    if (!bytes) return std::unexpected(bytes.error());
    if (auto written = writeFile(target, deflateBytes(*bytes)); !written) return written;
  }
  // A listing error also ends the loop; a missing `from` is reported here, with `to` already
  // emptied.
  if (error) return base::fail("cannot list " + from.string() + ": " + error.message());
  return {};
}

}  // namespace morvek::app
