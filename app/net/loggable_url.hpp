#pragma once

#include <string>
#include <string_view>

namespace morvek::app::net {

// `url` as logs and error messages may show it: without the user information (a name and
// password before "@") and without the query and fragment, which often carry tokens.
//   https://user:secret@host/a/b?token=x#y  ->  https://host/a/b
// Text without a scheme is read as libcurl reads it, as starting with the host. Anything
// that is no URL at all comes back as it is, less a "?" or "#" and what follows.
std::string loggableUrl(std::string_view url);

}  // namespace morvek::app::net
