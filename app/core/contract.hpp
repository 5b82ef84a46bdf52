#pragma once

// The bridge's whole contract as the page must see it: every operation (argument kinds,
// result shape), every event (name → the record it carries, null for none), every
// record (name → its JSON keys) and the setting keys (the page's own, and the credentials
// it may never touch). It is written to frontend/src/contract.json and kept in
// git, so that the page's tests compare themselves with it without a C++ build, and a
// test of the build fails when the committed file is older than the code.

#include <nlohmann/json.hpp>

#include "core/operation.hpp"

namespace morvek::app {

// {"operations": [...], "events": {NAME: RECORD|null}, "records": {NAME: [KEY...]},
//  "settings": {"page": [KEY...], "credentials": [KEY...]}}
nlohmann::ordered_json describeContract(const OperationTable& operations);

}  // namespace morvek::app
