/*
 * Looks up request paths in the built-in table of deflated files, inflates a match and pairs it
 * with a content type. The security policy comes from the same data: pageContentSecurityPolicy
 * gets index.html through findPageFile and adds what inlineScriptHashes returns to script-src. The
 * policy is built once and shared, while lookups keep no state. The hashes cover the inflated
 * text, so changing an inline script on its way to the web view would stop it from running.
 */
#include "shell/page/page_files.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <utility>

#include "shell/page/deflated_files.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

std::string sha256Source(std::string_view text) {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(text.data()),
                     text.size());
  // The encoded length counts the closing NUL: 32 digest bytes give 44 characters plus one, and
  // the std::string below relies on that NUL.
  std::array<char,
             sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)>
      encoded{};
  sodium_bin2base64(encoded.data(), encoded.size(), digest.data(), digest.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(encoded.data()) + "'";
}

}  // namespace

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain; charset=utf-8"},
      {".map", "application/json"},
  };
  const std::string name = base::lowerAscii(path);
  // The order of the entries does not matter: each extension starts with its only dot, so "a.mjs"
  // does not match ".js", nor "a.json".
  for (const auto& [extension, type] : kTypes) {
    if (name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

std::optional<PageFile> findPageFile(std::string_view requestPath) {
  if (const auto end = requestPath.find_first_of("?#"); end != std::string_view::npos) {
    requestPath = requestPath.substr(0, end);
  }
  while (requestPath.starts_with('/')) requestPath.remove_prefix(1);
  if (requestPath.empty()) requestPath = "index.html";
  // Two dots are refused anywhere, even inside a name such as "a..b". The view below needs its
  // length of 2 to include the NUL.
  if (requestPath.find("..") != std::string_view::npos ||
      requestPath.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto files = pageFiles();
  // The binary search relies on pageFiles being sorted by path. It gives the first path not less
  // than the request, which may be another file, hence the comparison that follows.
  const auto found = std::ranges::lower_bound(files, requestPath, {}, &EmbeddedFile::path);
  if (found == files.end() || found->path != requestPath) return std::nullopt;
  auto bytes = inflateBytes(found->bytes);
  if (!bytes) return std::nullopt;  // not the file that was built in
  // The path comes from the table, not from requestPath, so the result does not depend on the
  // caller's string.
  return PageFile{found->path, std::move(*bytes), contentTypeFor(found->path)};
}

std::string inlineScriptHashes(std::string_view html) {
  // Tags are matched in the lowercase copy but hashed from html, since a hash must match the
  // script's exact bytes; the offsets hold only while both have the same length.
  const std::string lower = base::lowerAscii(html);
  std::string sources;
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const std::size_t tagEnd = lower.find('>', at);
    if (tagEnd == std::string::npos) break;
    const std::string_view tag(lower.data() + at, tagEnd - at);
    const std::size_t close = lower.find("</script", tagEnd);
    if (close == std::string::npos) break;
    // Scripts with a src are files of the page's own origin, allowed as 'self'.
    if (tag.find(" src=") == std::string_view::npos) {
      if (!sources.empty()) sources += ' ';
      // For "<script>alert(1)</script>" tagEnd is 7 and close is 16, so the 8 characters from
      // offset 8 are hashed, whitespace included if there is any.
      sources += sha256Source(html.substr(tagEnd + 1, close - tagEnd - 1));
    }
    // Going on from the closing tag skips any "<script" inside the script's own text.
    at = close;
  }
  return sources;
}

const std::string& pageContentSecurityPolicy() {
  // Built on the first call, and only once even when threads race to it.
  static const std::string policy = [] {
    if (sodium_init() < 0) std::abort();  // idempotent; readies the hash functions
    std::string scripts = "script-src 'self'";
    if (const auto index = findPageFile("index.html")) {
      if (const std::string hashes = inlineScriptHashes(index->bytes); !hashes.empty()) {
        scripts += ' ' + hashes;
      }
    }
    // Styles may be inline: the dialog primitives write <style> elements at run time. Workers
    // (the readme parser) run only from the page's own files.
    return "default-src 'self'; " + scripts +
           "; worker-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
           "object-src 'none'; "
           "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  }();
  return policy;
}

}  // namespace morvek::app
