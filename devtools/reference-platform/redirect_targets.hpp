#pragma once

#include <string>
#include <string_view>

namespace morvek::refplatform {

// Where the sign-in pages may send a browser. Both checks refuse what a browser would read
// as another site: "//host" (protocol-relative), backslashes (read as "/"), and spaces and
// control characters (tabs and line breaks are dropped by browsers, or split headers).

// Whether `target` is a path of this site: it starts with one "/".
bool isSitePath(std::string_view target);

// Whether `url` is an address on this machine's loopback interface that a desktop program
// listens on: http, host exactly 127.0.0.1, an explicit port, no user name or password.
bool isLoopbackCallback(std::string_view url);

// `url` with `name`=`value` (query-escaped) added to its query, before any fragment.
std::string withQueryParameter(std::string_view url, std::string_view name, std::string_view value);

}  // namespace morvek::refplatform
