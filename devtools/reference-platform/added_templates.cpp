/*
 * Keeps templates in a vector behind one mutex that each method holds for its whole body. Readers
 * get copies, so a later add or clear can't change what they hold.
 */
#include "added_templates.hpp"

#include <algorithm>

namespace morvek::refplatform {

void AddedTemplates::add(AddedTemplate added) {
  std::lock_guard lock(mutex_);
  // A replaced template keeps its place in the list.
  const auto same = std::ranges::find(templates_, added.id, &AddedTemplate::id);
  if (same != templates_.end()) {
    *same = std::move(added);
  } else {
    templates_.push_back(std::move(added));
  }
}

std::vector<AddedTemplate> AddedTemplates::all() const {
  std::lock_guard lock(mutex_);
  return templates_;
}

std::optional<AddedTemplate> AddedTemplates::find(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = std::ranges::find(templates_, id, &AddedTemplate::id);
  if (found == templates_.end()) return std::nullopt;
  return *found;
}

void AddedTemplates::clear() {
  std::lock_guard lock(mutex_);
  templates_.clear();
}

}  // namespace morvek::refplatform
