#include "testing/processes.hpp"

#include <signal.h>

#include <sstream>

#include "testing/eventually.hpp"
#include "testing/files.hpp"

namespace morvek::base::testing {

bool processAlive(int pid) {
  if (::kill(pid, 0) != 0) return false;
  // A zombie still answers kill(); its state letter in /proc says it is gone.
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
}

int readPidFile(const std::string& path) {
  int pid = 0;
  eventually([&] {
    std::istringstream(readFile(path)) >> pid;
    return pid > 0;
  });
  return pid;
}

}  // namespace morvek::base::testing
