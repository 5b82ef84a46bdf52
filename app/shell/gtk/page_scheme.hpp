#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/page/page_files.hpp"

namespace morvek::app {

// Where the window's page comes from: the embedded production build, or test pages.
struct PageSource {
  std::function<std::optional<PageFile>(std::string_view requestPath)> find = findPageFile;
  std::string contentSecurityPolicy = pageContentSecurityPolicy();
};

// Serves `source` on the app's scheme in `context`: every response carries its content type
// and the content security policy; a path with no file answers 404. The scheme counts as
// secure (so storage and modules work as on https) and is not reachable from web origins.
void registerPageScheme(WebKitWebContext* context, std::shared_ptr<const PageSource> source);

}  // namespace morvek::app
