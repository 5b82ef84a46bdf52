#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "shell/page/embedded_file.hpp"

namespace morvek::app {

// Every file of the built page, sorted by path, each deflated (deflated_files.hpp). Defined
// by the source that cmake/embed_files.cmake generates at build time.
std::span<const EmbeddedFile> pageFiles();

// A file the page asked for, inflated, with the Content-Type to serve it with.
struct PageFile {
  std::string_view path;
  std::string bytes;
  std::string_view contentType;
};

// The file at a request path ("/" and "" are index.html; a query or fragment is ignored),
// or nothing when there is no such file. Paths that climb ("..") or hold a backslash or NUL
// match nothing. Each call inflates the file anew: the program keeps only the deflated page.
std::optional<PageFile> findPageFile(std::string_view requestPath);

// The Content-Type for a file name, by its extension (application/octet-stream when unknown).
std::string_view contentTypeFor(std::string_view path);

// The Content-Security-Policy served with every page response: the page's own origin only,
// images also from data: URLs, and no inline script except those of the built index.html,
// which are allowed by their SHA-256 hashes.
const std::string& pageContentSecurityPolicy();

// The CSP source expressions ('sha256-...') for the inline scripts of an HTML text.
std::string inlineScriptHashes(std::string_view html);

}  // namespace morvek::app
