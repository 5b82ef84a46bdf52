/*
 * Reads a whole file or standard input into one string, in chunks, and turns a failed open or read
 * into an error.
 */
#include "cli/task_input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace morvek::tasks::cli {

Result<std::string> readTaskFile(const std::string& path) {
  // Holds only a file opened here; standard input is never put in it and so stays open.
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, &std::fclose);
  FILE* stream = stdin;
  if (path != "-") {
    file.reset(std::fopen(path.c_str(), "rb"));
    if (!file) return fail("open " + path + ": " + std::strerror(errno));
    stream = file.get();
  }
  std::string content;
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, stream)) > 0) content.append(buffer, count);
  if (std::ferror(stream)) return fail("read " + path + ": " + std::strerror(errno));
  return content;
}

}  // namespace morvek::tasks::cli
