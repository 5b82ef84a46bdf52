#pragma once

#include <yaml.h>

#include <string_view>

#include "support/error.hpp"

namespace morvek::tasks {

// The first YAML document of a text, loaded with libyaml's document API and freed when
// this object goes. Node pointers stay valid for the object's lifetime.
class YamlDocument {
 public:
  // Loads the first document; a syntax error gives "yaml: line N: problem ...".
  // Mappings with a repeated key are refused as well.
  static Result<YamlDocument> load(std::string_view text);

  YamlDocument(YamlDocument&& other) noexcept;
  YamlDocument& operator=(YamlDocument&&) = delete;
  YamlDocument(const YamlDocument&) = delete;
  ~YamlDocument();

  // The root node, or nullptr for an empty document.
  yaml_node_t* root();
  yaml_node_t* node(int index);

 private:
  YamlDocument() = default;

  yaml_document_t document_{};
  bool loaded_ = false;
};

// Line number (from 1) of a node, for messages.
inline size_t lineOf(const yaml_node_t* node) {
  return node->start_mark.line + 1;
}

}  // namespace morvek::tasks
