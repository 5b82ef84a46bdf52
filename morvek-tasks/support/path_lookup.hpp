#pragma once

#include <string>
#include <string_view>

namespace morvek::base {

// Where a program called `name` is, by one rule for everything that starts or looks for
// programs: the first executable regular file called `name` in the directories of the
// current PATH (read now, through the environment module), as a cleaned path. An empty
// entry (a leading or trailing ":", or "::") is the working directory, as POSIX says, and
// gives "./name"; an unset or empty PATH has no entries. A `name` holding a "/" is not
// looked up: it is the answer itself when it is such a file. Empty when there is none.
std::string lookPath(std::string_view name);

}  // namespace morvek::base
