#pragma once

#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>

#include "model/base_names.hpp"
#include "support/error.hpp"

namespace morvek::tasks::portalloc {

// The allocator's own copy of a task file's port definition, so that it does not depend on
// the task file model.
struct PortDef {
  int Preferred = 0;
  std::string Description;
  int Range = 0;  // 0 or less means 100
  friend bool operator==(const PortDef&, const PortDef&) = default;
};

// "preferred" always; "description" left out when empty, "range" when zero.
void to_json(nlohmann::ordered_json& json, const PortDef& value);

// True when a plain IPv4 TCP listener on all local addresses can take `port` right now.
// The listener is closed again at once. Ports outside 1..65535 are never free.
bool isPortFree(int port);

// A port the system picks for an IPv4 TCP listener on all addresses, released again at once.
Result<int> osAssignedPort();

// The first port from Preferred up to Preferred+Range (Range <= 0 means 100) that is not in
// `used` and is free, else one the system assigns (which is not checked against `used`).
Result<int> Allocate(const PortDef& def, const std::set<int>& used);

// A port for every name, taken in byte order of the names; no two names get the same port
// from the scan. Fails as a whole when any name gets none.
Result<std::map<std::string, int>> AllocateAll(const std::map<std::string, PortDef>& defs);

// The socket operations behind Allocate, replaceable so tests can count probes and make the
// system fallback fail.
struct PortProbes {
  std::function<bool(int)> isFree = isPortFree;
  std::function<Result<int>()> osPort = osAssignedPort;
};

Result<int> Allocate(const PortDef& def, const std::set<int>& used, const PortProbes& probes);
Result<std::map<std::string, int>> AllocateAll(const std::map<std::string, PortDef>& defs,
                                               const PortProbes& probes);

}  // namespace morvek::tasks::portalloc
