#pragma once

#include <string>

namespace morvek::base::testing {

// True while a process with this id exists and is not a zombie.
bool processAlive(int pid);

// Waits (at most 10 s) for a file to hold a pid, written by a test command, and returns it;
// 0 when none came.
int readPidFile(const std::string& path);

}  // namespace morvek::base::testing
