#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace morvek::refplatform {

// A template a test added with POST /__ref/templates: listed in the manifest after the
// samples, its bootstrap file served as given or answered with a fixed status.
struct AddedTemplate {
  std::string id;
  std::string name;
  std::string description;
  std::string category;
  std::string bootstrap;              // served as bootstrap.yaml when bootstrapStatus is 0
  int bootstrapStatus = 0;            // else the status bootstrap.yaml is answered with
  std::optional<std::string> icon;    // served as icon.svg instead of the plain stand-in
  std::optional<std::string> readme;  // served as README.md instead of the plain stand-in
};

// The added templates, shared by the template host and the test controls; safe from the
// server's threads. Kept until /__ref/reset.
class AddedTemplates {
 public:
  // Adds the template, or replaces the added one with the same id.
  void add(AddedTemplate added);
  std::vector<AddedTemplate> all() const;
  std::optional<AddedTemplate> find(const std::string& id) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<AddedTemplate> templates_;  // guarded by mutex_, in the order first added
};

}  // namespace morvek::refplatform
