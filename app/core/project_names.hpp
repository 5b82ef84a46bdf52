#pragma once

#include <string>
#include <string_view>

#include "support/error.hpp"

namespace morvek::app {

// A project name becomes a folder name under the development home, on macOS and possibly
// on a Windows share later: the name without surrounding white space, or why it cannot be
// one. The checks run in a fixed order and the first that fails decides:
//   empty; "." or ".."; 256 bytes or more; a character Windows or macOS refuses in a file
//   name (< > : " / \ | ? * ' ` space, or a control character); a trailing period or space;
//   a Windows device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any letter case, with or
//   without an extension).
base::Result<std::string> validateProjectName(std::string_view name);

}  // namespace morvek::app
