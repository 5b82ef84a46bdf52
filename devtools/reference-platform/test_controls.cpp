/*
 * Lets a test steer and inspect a running httplib server through routes under /__ref/. A
 * pre-routing hook answers requests that match a planned failure before a route sees them, and a
 * post-routing hook records method, path and final status. Both lists live in one shared
 * TestControls object and are guarded by its mutex, because httplib runs handlers on several
 * threads. The hooks and route handlers hold a shared_ptr to that object, so it lives as long as
 * the server keeps them. Feedback and added templates stay in their own stores, which the routes
 * read, fill or reset.
 */
#include "test_controls.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "json_replies.hpp"
#include "template_host.hpp"

namespace morvek::refplatform {
namespace {

using httplib::Request;
using httplib::Response;
using nlohmann::ordered_json;

constexpr std::string_view kControlsPrefix = "/__ref/";

// Both hooks ask this first, so a planned failure cannot block a reset and reading the log does
// not lengthen it.
bool isControlRequest(const Request& request) {
  return request.path.starts_with(kControlsPrefix);
}

// A whole number from `low` to `high` under `key`, or nothing.
std::optional<int> intMember(const nlohmann::json& object, const char* key, int low, int high) {
  const auto found = object.find(key);
  // A JSON number written with a fraction, even 404.0, is not an integer here and is refused.
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // Read as 64 bits before the range check: 4294967700 is then refused as too large, where a
  // direct read into a 32-bit int would wrap to 404.
  const auto value = found->get<std::int64_t>();
  if (value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

}  // namespace

// A server holds one pre-routing and one post-routing handler, so setting either elsewhere
// afterwards would silently switch off planned failures or the log.
void TestControls::install(httplib::Server& server, std::shared_ptr<AccountStore> accounts,
                           std::shared_ptr<AddedTemplates> added, std::set<std::string> sampleIDs) {
  // The constructor is private, which std::make_shared cannot reach, hence the plain `new`.
  auto controls = std::shared_ptr<TestControls>(
      new TestControls(std::move(accounts), std::move(added), std::move(sampleIDs)));
  server.set_pre_routing_handler([controls](const Request& request, Response& response) {
    return controls->failIfPlanned(request, response) ? httplib::Server::HandlerResponse::Handled
                                                      : httplib::Server::HandlerResponse::Unhandled;
  });
  // The log is written here rather than in the logger, which httplib calls only after the
  // answer has gone out: a client asking for the log right after an answer must find it.
  server.set_post_routing_handler([controls](const Request& request, Response& response) {
    controls->logRequest(request, response);
  });
  controls->registerRoutes(server, controls);
}

// Uses up one count of the first matching plan. With status 503 and count 2, the first request
// leaves 1 remaining, the second reaches 0 and removes the plan, and the third is routed normally.
bool TestControls::failIfPlanned(const Request& request, Response& response) {
  if (isControlRequest(request)) return false;
  int status = 0;
  {
    std::lock_guard lock(mutex_);
    // Method and path must match exactly. If two plans name the same pair, the earlier one is
    // spent before the later one starts.
    const auto planned = std::ranges::find_if(plannedFailures_, [&](const PlannedFailure& f) {
      return f.method == request.method && f.path == request.path;
    });
    if (planned == plannedFailures_.end()) return false;
    // Copied out because the erase below invalidates `planned`, and because the reply is written
    // after the lock is released.
    status = planned->status;
    if (--planned->remaining == 0) plannedFailures_.erase(planned);
  }
  replyError(response, status, "failure planned by /__ref/fail");
  return true;
}

void TestControls::logRequest(const Request& request, const Response& response) {
  if (isControlRequest(request)) return;
  std::lock_guard lock(mutex_);
  requests_.push_back({request.method, request.path, response.status});
}

// The mutex is released before the stores are touched, so the steps are not one atomic change: a
// request running at the same time can be logged after the clear.
void TestControls::reset() {
  {
    std::lock_guard lock(mutex_);
    requests_.clear();
    plannedFailures_.clear();
  }
  accounts_->reset();
  added_->clear();
}

// `self` owns this same object; the handlers capture it rather than `this` so that they keep it
// alive.
void TestControls::registerRoutes(httplib::Server& server,
                                  const std::shared_ptr<TestControls>& self) {
  server.Get("/__ref/feedback", [self](const Request&, Response& response) {
    replyJson(response, 200, self->accounts_->feedback());
  });

  server.Get("/__ref/requests", [self](const Request&, Response& response) {
    // Starting from an explicit array makes an empty log come out as [] rather than null.
    ordered_json entries = ordered_json::array();
    {
      std::lock_guard lock(self->mutex_);
      for (const LoggedRequest& logged : self->requests_) {
        entries.push_back(
            {{"method", logged.method}, {"path", logged.path}, {"status", logged.status}});
      }
    }
    replyJson(response, 200, entries);
  });

  server.Post("/__ref/fail", [self](const Request& request, Response& response) {
    const auto body = parseJsonObject(request.body);
    if (!body) return replyError(response, 400, "expected a JSON object");
    auto method = textMember(*body, "method");
    auto path = textMember(*body, "path");
    const auto status = intMember(*body, "status", 400, 599);
    // An absent count means 1, but one that is present and invalid gives nothing and is refused
    // below instead of falling back to 1.
    const auto count =
        body->contains("count") ? intMember(*body, "count", 1, 1'000'000) : std::optional<int>(1);
    // Paths under /__ref/ are refused because failIfPlanned lets them through, so such a plan
    // would never be used up.
    if (!method || method->empty() || !path || !path->starts_with('/') ||
        path->starts_with(kControlsPrefix) || !status || !count) {
      return replyError(response, 400,
                        "expected {\"method\", \"path\" (not under /__ref/), \"status\" "
                        "(400-599), \"count\" (1 or more)}");
    }
    // Built before the plan is stored, since storing it moves `method` and `path` away.
    const ordered_json planned = {
        {"method", *method}, {"path", *path}, {"status", *status}, {"count", *count}};
    {
      std::lock_guard lock(self->mutex_);
      self->plannedFailures_.push_back({std::move(*method), std::move(*path), *status, *count});
    }
    replyJson(response, 200, planned);
  });

  server.Post("/__ref/templates", [self](const Request& request, Response& response) {
    const auto body = parseJsonObject(request.body);
    if (!body) return replyError(response, 400, "expected a JSON object");
    AddedTemplate added;
    const auto id = textMember(*body, "id");
    const auto name = textMember(*body, "name");
    // As with "count" above, the default stands in for a missing member only; a present one of the
    // wrong type leaves the optional empty and is refused.
    const auto description = body->contains("description") ? textMember(*body, "description")
                                                           : std::optional<std::string>("");
    const auto category = body->contains("category") ? textMember(*body, "category")
                                                     : std::optional<std::string>("starter");
    const auto bootstrap = textMember(*body, "bootstrap");
    const auto status = intMember(*body, "bootstrap_status", 400, 599);
    const auto icon = body->contains("icon") ? textMember(*body, "icon") : std::nullopt;
    const auto readme = body->contains("readme") ? textMember(*body, "readme") : std::nullopt;
    if ((body->contains("icon") && !icon) || (body->contains("readme") && !readme)) {
      return replyError(response, 400, "expected \"icon\" and \"readme\" as texts");
    }
    // Comparing the two has_value() results demands exactly one of them: text alone or a status
    // alone differ and pass, while both or neither are equal and are refused.
    if (!id || !isPlainTemplateID(*id) || self->sampleIDs_.contains(*id) || !name ||
        name->empty() || !description || !category || bootstrap.has_value() == status.has_value()) {
      return replyError(response, 400,
                        "expected {\"id\" (lower-case letters, digits and inner hyphens; not a "
                        "sample's), \"name\", \"description\"?, \"category\"?, and either "
                        "\"bootstrap\" (text) or \"bootstrap_status\" (400-599)}");
    }
    // A bootstrapStatus of 0 goes with a given text; it cannot be mistaken for a requested status,
    // as those start at 400.
    added = {.id = *id,
             .name = *name,
             .description = *description,
             .category = *category,
             .bootstrap = bootstrap.value_or(""),
             .bootstrapStatus = status.value_or(0),
             .icon = icon,
             .readme = readme};
    // Needs `added.id`, so it has to come before `added` is moved into the store.
    const ordered_json answer = {{"id", added.id},
                                 {"bootstrap_url", "/templates/" + added.id + "/bootstrap.yaml"}};
    self->added_->add(std::move(added));
    replyJson(response, 200, answer);
  });

  server.Post("/__ref/reset", [self](const Request&, Response& response) {
    self->reset();
    replyJson(response, 200, {{"reset", true}});
  });
}

}  // namespace morvek::refplatform
