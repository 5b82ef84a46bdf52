#include "parser/yaml_document.hpp"

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <unordered_map>

#include "parser/yaml_syntax_check.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

std::string describeParserError(const yaml_parser_t& parser) {
  if (parser.error == YAML_MEMORY_ERROR) return "yaml: out of memory";
  const char* problem = parser.problem != nullptr ? parser.problem : "unknown error";
  std::string message = fmt::format("yaml: line {}: {}", parser.problem_mark.line + 1, problem);
  if (parser.context != nullptr) {
    message += fmt::format(" ({} on line {})", parser.context, parser.context_mark.line + 1);
  }
  return message;
}

std::string_view scalarText(const yaml_node_t* node) {
  return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

}  // namespace

Result<YamlDocument> YamlDocument::load(std::string_view text) {
  yaml_parser_t parser;
  if (yaml_parser_initialize(&parser) == 0) return fail("yaml: cannot initialise the parser");
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  YamlDocument document;
  const bool ok = yaml_parser_load(&parser, &document.document_) != 0;
  if (!ok) {
    std::string message = describeParserError(parser);
    yaml_parser_delete(&parser);
    return fail(std::move(message));
  }
  document.loaded_ = true;
  yaml_parser_delete(&parser);
  if (auto syntax = checkFirstDocumentSyntax(text); !syntax) return fail(syntax.error());

  // A repeated key is an error in YAML, but libyaml does not check for it.
  for (yaml_node_t* node = document.document_.nodes.start; node < document.document_.nodes.top;
       ++node) {
    if (node->type != YAML_MAPPING_NODE) continue;
    std::unordered_map<std::string_view, size_t> seen;
    for (yaml_node_pair_t* pair = node->data.mapping.pairs.start;
         pair < node->data.mapping.pairs.top; ++pair) {
      const yaml_node_t* key = document.node(pair->key);
      if (key == nullptr || key->type != YAML_SCALAR_NODE) continue;
      auto [existing, inserted] = seen.emplace(scalarText(key), lineOf(key));
      if (!inserted) {
        return fail(fmt::format("yaml: line {}: mapping key {} already defined at line {}",
                                lineOf(key), quote(scalarText(key)), existing->second));
      }
    }
  }
  return document;
}

YamlDocument::YamlDocument(YamlDocument&& other) noexcept
    : document_(other.document_), loaded_(other.loaded_) {
  other.loaded_ = false;
  std::memset(&other.document_, 0, sizeof other.document_);
}

YamlDocument::~YamlDocument() {
  if (loaded_) yaml_document_delete(&document_);
}

yaml_node_t* YamlDocument::root() {
  return yaml_document_get_root_node(&document_);
}

yaml_node_t* YamlDocument::node(int index) {
  return yaml_document_get_node(&document_, index);
}

}  // namespace morvek::tasks
