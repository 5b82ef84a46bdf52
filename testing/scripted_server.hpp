#pragma once

// A loopback HTTP server that answers each request from a script the test writes: one
// answer per method and path (the query left out), kept until replaced, and 404 for the
// rest. It records every request, so that a test can see what reached it. It plays the few
// endpoints of a remote service (the platform) that the code under test needs.

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testing/loopback_server.hpp"

namespace morvek::base::testing {

class ScriptedServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
  };
  struct Request {
    std::string method;
    std::string path;  // without the query
    std::string query;
    std::string body;
    httplib::Headers headers;
    std::string header(const std::string& name) const;
  };

  ScriptedServer();

  // From now on, METHOD PATH gets `answer` (its body sent as JSON).
  void answer(const std::string& method, const std::string& path, Answer answer);
  // Every request so far, in the order they came.
  std::vector<Request> requests() const;
  // The requests so far to METHOD PATH.
  std::vector<Request> requestsTo(const std::string& method, const std::string& path) const;

  std::string url(std::string_view path = "") const { return server_.url(path); }
  int port() const { return server_.port(); }

 private:
  mutable std::mutex mutex_;  // guards answers_ and requests_
  std::map<std::pair<std::string, std::string>, Answer> answers_;
  std::vector<Request> requests_;
  LoopbackServer server_;  // last: it stops before the script goes
};

}  // namespace morvek::base::testing
