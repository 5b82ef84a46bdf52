#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/base_names.hpp"
#include "parser/source_position.hpp"
#include "support/error.hpp"

struct fy_document;
struct fy_node;

namespace morvek::tasks {

enum class YamlKind { Scalar, Sequence, Mapping };

// A node of a loaded document, seen through any alias that leads to it. A missing node
// (the root of an empty document) reads as an empty plain scalar, which is YAML's null.
// Valid while its document lives.
class YamlNode {
 public:
  YamlKind kind() const;
  bool isPlainScalar() const;
  // A scalar's text after YAML's escapes and folding; empty for collections.
  std::string text() const;
  std::vector<YamlNode> items() const;
  std::vector<std::pair<YamlNode, YamlNode>> entries() const;
  // Line number (from 1) where the node starts, for messages; 0 when unknown.
  size_t line() const;

 private:
  friend class YamlDocument;
  friend class YamlPositions;
  YamlNode(fy_document* document, fy_node* node);

  fy_document* document_;
  fy_node* node_;
};

// Where each node of a document starts, found in one walk over the whole document (a
// node's own line() walks the document up to that node each time).
class YamlPositions {
 public:
  // Where `node` starts (for an alias: where the node it names starts); line 0 when unknown.
  SourcePosition of(const YamlNode& node) const;

 private:
  friend class YamlDocument;
  std::unordered_map<const fy_node*, SourcePosition> starts_;
};

// The first YAML document of a text, loaded with libfyaml. The text must outlive this
// object, whose nodes point into it.
class YamlDocument {
 public:
  // Loads the first document and checks that nothing malformed follows it before the next
  // document starts. A syntax error gives "yaml: line N: reason" with libfyaml's reason;
  // repeated keys, aliases without an earlier anchor and the input that
  // checkInputForLibfyaml() refuses are refused as well. Later documents are not read.
  static Result<YamlDocument> load(std::string_view text);

  YamlDocument(YamlDocument&&) noexcept;
  YamlDocument& operator=(YamlDocument&&) noexcept;
  ~YamlDocument();

  YamlNode root() const;
  YamlPositions positions() const;

 private:
  struct Loaded;
  explicit YamlDocument(std::unique_ptr<Loaded> loaded);

  std::unique_ptr<Loaded> loaded_;
};

}  // namespace morvek::tasks
