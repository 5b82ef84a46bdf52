#pragma once

#include <httplib.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account_store.hpp"
#include "added_templates.hpp"

namespace morvek::refplatform {

// Controls for tests under /__ref/ (JSON in and out); their own requests are neither logged
// nor failed on purpose:
//   GET  /__ref/feedback  the feedback messages received, in order: ["...", ...]
//   GET  /__ref/requests  the requests answered so far: [{"method", "path", "status"}, ...]
//   POST /__ref/fail      {"method", "path", "status", "count"}: the next `count` requests
//                         with that method and path are answered with `status` unhandled
//   POST /__ref/templates {"id", "name", "description"?, "category"?, "bootstrap": TEXT} or
//                         {"id", "name", "bootstrap_status": 400-599}: adds a template to
//                         the manifest (or replaces one added before)
//   POST /__ref/reset     back to the start state
class TestControls {
 public:
  struct LoggedRequest {
    std::string method;
    std::string path;  // without the query, which may hold tokens
    int status = 0;
  };

  // Adds the routes and takes the server's pre- and post-routing handlers. `sampleIDs` are
  // the built-in templates' ids, which an added template cannot take.
  static void install(httplib::Server& server, std::shared_ptr<AccountStore> accounts,
                      std::shared_ptr<AddedTemplates> added, std::set<std::string> sampleIDs);

 private:
  struct PlannedFailure {
    std::string method;
    std::string path;
    int status = 0;
    int remaining = 0;
  };

  TestControls(std::shared_ptr<AccountStore> accounts, std::shared_ptr<AddedTemplates> added,
               std::set<std::string> sampleIDs)
      : accounts_(std::move(accounts)),
        added_(std::move(added)),
        sampleIDs_(std::move(sampleIDs)) {}

  // Answers `request` with a planned failure, if one is due; whether it did.
  bool failIfPlanned(const httplib::Request& request, httplib::Response& response);
  void logRequest(const httplib::Request& request, const httplib::Response& response);
  void registerRoutes(httplib::Server& server, const std::shared_ptr<TestControls>& self);
  void reset();

  const std::shared_ptr<AccountStore> accounts_;
  const std::shared_ptr<AddedTemplates> added_;
  const std::set<std::string> sampleIDs_;

  std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<LoggedRequest> requests_;
  std::vector<PlannedFailure> plannedFailures_;  // in the order they were asked for
};

}  // namespace morvek::refplatform
