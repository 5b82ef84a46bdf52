#include "core/template_texts.hpp"

#include <fmt/format.h>

#include "log/log.hpp"
#include "manifest/icon_sanitizer.hpp"
#include "manifest/manifest.hpp"
#include "net/address_policy.hpp"
#include "net/http_client.hpp"
#include "net/loggable_url.hpp"

namespace morvek::app {
namespace {

constexpr size_t kTextLimit = 5 * 1024 * 1024;

// Which cached text of a template, how to store it, and how to talk about it.
struct CachedText {
  std::string Template::*text;
  std::string Template::*url;
  Result<void> (Database::*cache)(int64_t id, const std::string& text);
  const char* fetchFailed;
  const char* cacheFailed;
  bool sanitise;
};

const CachedText kIcon{.text = &Template::IconSVG,
                       .url = &Template::IconURL,
                       .cache = &Database::CacheTemplateIcon,
                       .fetchFailed = "failed to fetch icon",
                       .cacheFailed = "failed to cache icon",
                       .sanitise = true};
const CachedText kReadme{.text = &Template::ReadmeMarkdown,
                         .url = &Template::ReadmeURL,
                         .cache = &Database::CacheTemplateReadme,
                         .fetchFailed = "failed to fetch readme",
                         .cacheFailed = "failed to cache readme",
                         .sanitise = false};

// Icon and readme addresses come from the manifest, and what they answer reaches the page.
// They may lead into this machine or its network only when the manifest itself is served
// from there (the reference platform, a company's own template host).
bool onlyPublicAddressesForManifestTexts() {
  return !net::hostIsNonPublic(manifestURL());
}

std::string cachedOrFetched(Database& db, int64_t id, const CachedText& kind) {
  auto found = db.GetTemplateByID(id);
  if (!found) return "";
  const Template& value = *found;
  if (!(value.*kind.text).empty()) {
    return kind.sanitise ? sanitizeIcon(value.*kind.text) : value.*kind.text;
  }
  const std::string& url = value.*kind.url;
  if (url.empty()) return "";

  auto fetched = fetchText(url, onlyPublicAddressesForManifestTexts());
  if (!fetched) {
    log::Warn(kind.fetchFailed, {{"id", static_cast<long long>(id)},
                                 {"url", net::loggableUrl(url)},
                                 {"error", fetched.error().message()}});
    return "";
  }
  std::string text = kind.sanitise ? sanitizeIcon(*fetched) : *fetched;
  // Only this text's column: the other one may be cached by a fetch running meanwhile.
  if (auto cached = (db.*kind.cache)(id, text); !cached) {
    log::Warn(kind.cacheFailed,
              {{"id", static_cast<long long>(id)}, {"error", cached.error().message()}});
  }
  return text;
}

}  // namespace

base::Result<std::string> fetchText(const std::string& url, bool publicAddressesOnly) {
  auto response = net::send(
      {.url = url, .maxBodyBytes = kTextLimit, .publicAddressesOnly = publicAddressesOnly});
  if (!response) return base::fail(response.error());
  if (response->status < 200 || response->status > 299) {
    return base::fail(fmt::format("HTTP {} from {}", response->status, net::loggableUrl(url)));
  }
  return std::move(response->body);
}

Result<std::vector<Template>> getTemplates(Database& db) {
  auto templates = db.GetAllTemplates();
  if (!templates) return templates;
  for (Template& value : *templates) value.IconSVG = sanitizeIcon(value.IconSVG);
  return templates;
}

Result<Template> getTemplate(Database& db, int64_t id) {
  auto value = db.GetTemplateByID(id);
  if (value) value->IconSVG = sanitizeIcon(value->IconSVG);
  return value;
}

std::string getTemplateIcon(Database& db, int64_t id) {
  return cachedOrFetched(db, id, kIcon);
}

std::string getTemplateReadme(Database& db, int64_t id) {
  return cachedOrFetched(db, id, kReadme);
}

}  // namespace morvek::app
