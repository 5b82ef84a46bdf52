/*
 * Checks the first document of a text against a few YAML rules on comments, indentation,
 * directives and trailing content, using libyaml only as a tokenizer. SyntaxChecker pulls tokens
 * from TokenScanner in order and looks at the gap before each one, then at the token itself. Its
 * state, the open block columns, the flow depth and the flags for what has been seen, grows with
 * each token, so a checker serves for one run. A text that libyaml cannot scan ends the loop
 * without an error from here.
 */
#include "parser/yaml_syntax_check.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <vector>

namespace morvek::tasks {
namespace {

// One token at a time, freed as the next one is taken.
class TokenScanner {
 public:
  explicit TokenScanner(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~TokenScanner() {
    if (haveToken_) yaml_token_delete(&token_);
    yaml_parser_delete(&parser_);
  }
  // The parser and the token own memory that the destructor releases, so a copy would release it
  // twice.
  TokenScanner(const TokenScanner&) = delete;
  TokenScanner& operator=(const TokenScanner&) = delete;

  // The next token (the stream end included), or nullptr after the stream end or on a
  // scanner error.
  const yaml_token_t* next() {
    // The stream end token is kept for the destructor to free. Scanning past it must not happen:
    // libyaml would go on reporting success with empty tokens, and the caller's loop would not
    // end.
    if (haveToken_) {
      if (token_.type == YAML_STREAM_END_TOKEN) return nullptr;
      yaml_token_delete(&token_);
    }
    haveToken_ = yaml_parser_scan(&parser_, &token_) != 0;
    return haveToken_ ? &token_ : nullptr;
  }

 private:
  yaml_parser_t parser_{};
  yaml_token_t token_{};
  bool haveToken_ = false;
};

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// libyaml's marks count characters, not bytes: this maps them to byte offsets of the
// UTF-8 text.
std::vector<size_t> characterOffsets(std::string_view text) {
  // A byte of the form 10xxxxxx continues a character and gets no entry. For "aéb", whose bytes
  // are 61 C3 A9 62, the result is 0, 1, 3 and then 4, the end of the text, so that a mark at the
  // end also has an offset.
  std::vector<size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  }
  offsets.push_back(text.size());
  return offsets;
}

class SyntaxChecker {
 public:
  explicit SyntaxChecker(std::string_view text) : text_(text), offsets_(characterOffsets(text)) {}

  Result<void> run() {
    // UTF-16 input (marked by its byte order mark) is read by libyaml as such; the byte
    // checks here only understand UTF-8.
    if (text_.starts_with("\xfe\xff") || text_.starts_with("\xff\xfe")) return {};
    TokenScanner scanner(text_);
    size_t previousEnd = 0;
    while (const yaml_token_t* token = scanner.next()) {
      const size_t start = byteOffset(token->start_mark);
      // Comes before the test for the document's end, so a comment in front of "..." or the end of
      // the text is checked too.
      if (auto ok = checkGap(previousEnd, start); !ok) return ok;
      if (token->type == YAML_DOCUMENT_END_TOKEN || token->type == YAML_STREAM_END_TOKEN) break;
      if (token->type == YAML_DOCUMENT_START_TOKEN) {
        // The first "---" is allowed only while nothing has come before it; after a node or an
        // earlier marker it belongs to the next document.
        if (sawDocumentStart_ || rootDone_ || sawNode_) break;  // the second document begins
        sawDocumentStart_ = true;
      } else if (auto ok = checkToken(*token); !ok) {
        return ok;
      }
      previousEnd = byteOffset(token->end_mark);
      previousLine_ = token->end_mark.line;
    }
    return {};
  }

 private:
  std::unexpected<Error> refuse(size_t line, std::string_view problem) {
    // Lines are counted from 0 inside the checker, as in libyaml's marks, and from 1 in messages.
    return fail(fmt::format("yaml: line {}: {}", line + 1, problem));
  }

  size_t byteOffset(const yaml_mark_t& mark) const {
    return mark.index < offsets_.size() ? offsets_[mark.index] : text_.size();
  }

  // With no open block the result is -1, which no count of spaces can reach, so top-level text may
  // continue at column 0.
  int blockIndent() const { return blockIndents_.empty() ? -1 : blockIndents_.back(); }

  // Between two tokens lie only white space and comments.
  Result<void> checkGap(size_t from, size_t to) {
    for (size_t i = from; i < to && i < text_.size(); ++i) {
      if (text_[i] != '#') continue;
      // A '#' at the very start of the text has nothing before it and is fine, while `"a"#b` is
      // refused. The loop below skips the rest of the comment, so a later '#' inside it is not
      // tested.
      if (i > 0 && !isBlank(text_[i - 1])) {
        return refuse(lineAt(i),
                      "a comment must be separated from the text before it by white space");
      }
      while (i < to && text_[i] != '\n') ++i;
    }
    return {};
  }

  size_t lineAt(size_t index) const {
    size_t line = 0;
    for (size_t i = 0; i < index && i < text_.size(); ++i) line += text_[i] == '\n';
    return line;
  }

  // Every line that begins inside [from, to) and holds more than white space must be
  // indented with more spaces than the enclosing block collection.
  Result<void> checkContinuationLines(size_t from, size_t to, size_t firstLine) {
    size_t line = firstLine;
    for (size_t i = from; i < to && i < text_.size(); ++i) {
      if (text_[i] != '\n') continue;
      ++line;
      size_t spaces = 0;
      size_t j = i + 1;
      while (j < text_.size() && text_[j] == ' ') ++spaces, ++j;
      while (j < text_.size() && text_[j] == '\t') ++j;
      const bool blankLine = j >= text_.size() || text_[j] == '\n' || text_[j] == '\r';
      // Tabs were skipped without being counted, since only spaces indent. The cast matters:
      // compared as unsigned, an indent of -1 would become the largest value and refuse each such
      // line.
      if (!blankLine && static_cast<int>(spaces) <= blockIndent()) {
        return refuse(line, "a continuation line must be indented more than its block");
      }
    }
    return {};
  }

  Result<void> checkToken(const yaml_token_t& token) {
    const size_t start = byteOffset(token.start_mark);
    const size_t line = token.start_mark.line;

    const bool isNodeStart = token.type == YAML_SCALAR_TOKEN || token.type == YAML_ALIAS_TOKEN ||
                             token.type == YAML_ANCHOR_TOKEN || token.type == YAML_TAG_TOKEN ||
                             token.type == YAML_FLOW_SEQUENCE_START_TOKEN ||
                             token.type == YAML_FLOW_MAPPING_START_TOKEN ||
                             token.type == YAML_BLOCK_SEQUENCE_START_TOKEN ||
                             token.type == YAML_BLOCK_MAPPING_START_TOKEN;
    if (token.type == YAML_VERSION_DIRECTIVE_TOKEN || token.type == YAML_TAG_DIRECTIVE_TOKEN) {
      if (sawDocumentStart_ || sawNode_) {
        return refuse(line, "a directive must follow a document end marker (\"...\")");
      }
      return {};
    }
    // Document markers and the stream end are handled in run(), so whatever arrives here after the
    // root node is stray content.
    if (rootDone_) {
      return refuse(line, "content after the end of the document needs a \"---\" line");
    }
    if (isNodeStart) sawNode_ = true;

    // Tokens of a flow collection that start a new line.
    if (flowLevel_ > 0 && line != previousLine_ && line > 0) {
      const size_t lineBreak = text_.rfind('\n', start - 1);
      if (auto ok = checkContinuationLines(lineBreak, start, line - 1); !ok) return ok;
    }

    switch (token.type) {
      case YAML_BLOCK_SEQUENCE_START_TOKEN:
      case YAML_BLOCK_MAPPING_START_TOKEN:
        // A sequence written at the same column as its parent key gets no start token from
        // libyaml, and no end token either, so the stack stays balanced.
        blockIndents_.push_back(static_cast<int>(token.start_mark.column));
        break;
      case YAML_BLOCK_END_TOKEN:
        if (!blockIndents_.empty()) blockIndents_.pop_back();
        if (blockIndents_.empty() && flowLevel_ == 0) rootDone_ = true;
        break;
      case YAML_FLOW_SEQUENCE_START_TOKEN:
      case YAML_FLOW_MAPPING_START_TOKEN:
        ++flowLevel_;
        break;
      case YAML_FLOW_SEQUENCE_END_TOKEN:
      case YAML_FLOW_MAPPING_END_TOKEN:
        if (flowLevel_ > 0) --flowLevel_;
        if (flowLevel_ == 0 && blockIndents_.empty()) rootDone_ = true;
        break;
      case YAML_ALIAS_TOKEN:
        if (flowLevel_ == 0 && blockIndents_.empty()) rootDone_ = true;
        break;
      case YAML_SCALAR_TOKEN: {
        const auto style = token.data.scalar.style;
        const std::string_view value(reinterpret_cast<const char*>(token.data.scalar.value),
                                     token.data.scalar.length);
        // Only the plain form is refused, as in [-]; a quoted "-" is an ordinary value.
        if (style == YAML_PLAIN_SCALAR_STYLE && flowLevel_ > 0 && value == "-") {
          return refuse(line, "a lone \"-\" is not a value inside a flow collection");
        }
        if (style == YAML_LITERAL_SCALAR_STYLE || style == YAML_FOLDED_SCALAR_STYLE) {
          // The header: the indicator, optional chomping and indentation digits, then a
          // space or the end of the line.
          size_t i = start + 1;
          // "|2-" followed by a line break passes, and "|#note" is refused. checkGap() cannot see
          // this comment, because it lies inside the scalar's token.
          while (i < text_.size() &&
                 (text_[i] == '+' || text_[i] == '-' || (text_[i] >= '1' && text_[i] <= '9'))) {
            ++i;
          }
          if (i < text_.size() && !isBlank(text_[i])) {
            return refuse(line, "a block scalar header must end with white space or a line break");
          }
        } else if (token.end_mark.line > line) {
          // Plain and quoted scalars only: the body of a block scalar follows its own indentation.
          if (auto ok = checkContinuationLines(start, byteOffset(token.end_mark), line); !ok)
            return ok;
        }
        if (flowLevel_ == 0 && blockIndents_.empty()) rootDone_ = true;
        break;
      }
      default:
        break;
    }
    return {};
  }

  std::string_view text_;
  std::vector<size_t> offsets_;    // byte offset of each character
  std::vector<int> blockIndents_;  // columns of the open block collections
  int flowLevel_ = 0;
  // The line where the previous token ended, not where it began, so a comma after a multi-line
  // scalar does not count as starting a line.
  size_t previousLine_ = 0;
  bool sawDocumentStart_ = false;
  bool sawNode_ = false;
  // Set once the outermost node is complete; an anchor or tag alone does not set it, as its node
  // is still to come.
  bool rootDone_ = false;
};

}  // namespace

Result<void> checkFirstDocumentSyntax(std::string_view text) {
  return SyntaxChecker(text).run();
}

}  // namespace morvek::tasks
