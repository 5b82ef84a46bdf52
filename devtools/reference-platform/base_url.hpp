#pragma once

#include <httplib.h>

#include <string>

namespace morvek::refplatform {

// The address clients reach this server at, without a trailing slash: "http://" and the
// request's Host header when it is a plain host[:port], else http://127.0.0.1:PORT with the
// listening port. Addresses the server hands out (manifest entries, later sign-in links)
// start with it, so they work through whatever name the client used.
std::string baseURL(const httplib::Request& request, int listeningPort);

}  // namespace morvek::refplatform
