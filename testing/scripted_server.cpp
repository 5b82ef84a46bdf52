/*
 * Sends GET, POST, PUT and DELETE requests into one catch-all handler, which records the request
 * and answers from a table keyed by method and path. The handler runs on server threads while the
 * test calls answer() and requests(), so one mutex guards both the table and the record.
 */
#include "testing/scripted_server.hpp"

namespace morvek::base::testing {

std::string ScriptedServer::Request::header(const std::string& name) const {
  // Header names match in any letter case; an absent header reads the same as an empty one.
  const auto found = headers.find(name);
  return found == headers.end() ? "" : found->second;
}

ScriptedServer::ScriptedServer()
    : server_([this](httplib::Server& server) {
        const auto handle = [this](const httplib::Request& request, httplib::Response& response) {
          // "/a?b=1" splits into "/a" and "b=1"; without a '?', npos makes the first substr take
          // the whole target.
          const size_t queryStart = request.target.find('?');
          Request seen{
              .method = request.method,
              .path = request.target.substr(0, queryStart),
              .query = queryStart == std::string::npos ? "" : request.target.substr(queryStart + 1),
              .body = request.body,
              .headers = request.headers};
          std::lock_guard guard(mutex_);
          // Looked up before seen is moved from below. The request is recorded even when it has no
          // answer, and the lock keeps found valid while the response is filled.
          const auto found = answers_.find({seen.method, seen.path});
          requests_.push_back(std::move(seen));
          if (found == answers_.end()) {
            response.status = 404;
            response.set_content(R"({"error":"not scripted"})", "application/json");
            return;
          }
          response.status = found->second.status;
          for (const auto& [name, value] : found->second.headers) {
            // The headers are a multimap, so a name listed twice is kept twice.
            response.headers.emplace(name, value);
          }
          response.set_content(found->second.body, "application/json");
        };
        const std::string any = ".*";
        server.Get(any, handle);
        server.Post(any, handle);
        server.Put(any, handle);
        server.Delete(any, handle);
      }) {}

void ScriptedServer::answer(const std::string& method, const std::string& path, Answer answer) {
  std::lock_guard guard(mutex_);
  answers_[{method, path}] = std::move(answer);
}

std::vector<ScriptedServer::Request> ScriptedServer::requests() const {
  std::lock_guard guard(mutex_);
  return requests_;
}

std::vector<ScriptedServer::Request> ScriptedServer::requestsTo(const std::string& method,
                                                                const std::string& path) const {
  std::vector<Request> matching;
  // requests() returns a copy made under the lock, so entries can be moved out of it without
  // touching the record.
  for (Request& request : requests()) {
    if (request.method == method && request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

}  // namespace morvek::base::testing
