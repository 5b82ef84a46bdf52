#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace morvek::base::testing {

// A server program run for the scope of a test (such as the reference platform): started
// with `arguments`, ready once it printed "... listening on URL" on standard output.
// Throws when it does not start or print that line within 10 seconds. Ended with SIGTERM
// (SIGKILL after 10 more seconds) when the object goes.
class ServerProcess {
 public:
  ServerProcess(const std::string& program, const std::vector<std::string>& arguments);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The URL of its listening line, e.g. "http://127.0.0.1:41234".
  const std::string& url() const { return url_; }
  int port() const;

 private:
  void stop();

  pid_t pid_ = -1;
  int output_ = -1;  // the read end of its standard output, kept open so it never gets SIGPIPE
  std::string url_;
};

}  // namespace morvek::base::testing
