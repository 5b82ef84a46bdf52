#pragma once

#include <string_view>

#include "support/error.hpp"

namespace morvek::tasks {

// Refuses malformed YAML that libyaml's parser lets through, looking at the tokens of
// the first document:
// - content after the document's root node without a "---" (libyaml starts a new
//   document silently), and directives that do not follow a "..." end marker;
// - a comment not separated from the token before it by white space;
// - continuation lines of flow collections and of quoted or plain scalars that are not
//   indented deeper than the block collection around them (tabs do not indent);
// - a lone "-" inside a flow collection.
// Syntax errors that libyaml itself reports are left to it: this check then passes.
Result<void> checkFirstDocumentSyntax(std::string_view text);

}  // namespace morvek::tasks
