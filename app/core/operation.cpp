/*
 * Keeps the operations in a vector in registration order, with a map from each name to its vector
 * index for lookup. Adding fills both, finding goes through the map, and the JSON description
 * walks the vector, so it follows registration order.
 */
#include "core/operation.hpp"

#include <stdexcept>

namespace morvek::app {

std::string_view argKindName(ArgKind kind) {
  switch (kind) {
    case ArgKind::Text:
      return "text";
    case ArgKind::Integer:
      return "integer";
    case ArgKind::TextMap:
      return "textMap";
  }
  return "?";
}

void OperationTable::add(Operation operation) {
  if (byName_.contains(operation.name)) {
    throw std::logic_error("operation " + operation.name + " is registered twice");
  }
  // The size before the push is the new entry's index: 0 for the first operation, 1 for the
  // second.
  byName_.emplace(operation.name, operations_.size());
  operations_.push_back(std::move(operation));
}

const Operation* OperationTable::find(std::string_view name) const {
  const auto found = byName_.find(name);
  // The pointer leads into the vector, and a later add may move its elements, so register
  // everything before holding on to one.
  return found == byName_.end() ? nullptr : &operations_[found->second];
}

nlohmann::ordered_json OperationTable::describe() const {
  nlohmann::ordered_json table = nlohmann::ordered_json::array();
  for (const Operation& operation : operations_) {
    nlohmann::ordered_json args = nlohmann::ordered_json::array();
    for (ArgKind kind : operation.args) args.push_back(argKindName(kind));
    table.push_back({{"name", operation.name},
                     {"args", std::move(args)},
                     {"result", operation.result},
                     {"rejects", operation.rejects}});
  }
  return table;
}

}  // namespace morvek::app
