#include "parser/yaml_document.hpp"

#include <fmt/format.h>
#include <libfyaml.h>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "model/base_names.hpp"
#include "parser/yaml_input_guard.hpp"
#include "support/quote.hpp"

namespace morvek::tasks {
namespace {

struct DiagDeleter {
  void operator()(fy_diag* diag) const { fy_diag_destroy(diag); }
};
struct ParserDeleter {
  void operator()(fy_parser* parser) const { fy_parser_destroy(parser); }
};
struct IteratorDeleter {
  void operator()(fy_document_iterator* iterator) const { fy_document_iterator_destroy(iterator); }
};
using DocumentIterator = std::unique_ptr<fy_document_iterator, IteratorDeleter>;

std::string describe(int line, std::string_view reason) {
  if (line <= 0) return fmt::format("yaml: {}", reason);
  return fmt::format("yaml: line {}: {}", line, reason);
}

// Creates a diagnostic object that keeps errors for the caller instead of printing them.
// The few errors libfyaml reports without a position are not kept but printed: they go to
// `printed`, as does anything else it would print.
fy_diag* createCollectingDiag(std::string* printed) {
  fy_diag_cfg config;
  fy_diag_cfg_default(&config);
  config.fp = nullptr;
  config.colorize = false;
  config.user = printed;
  config.output_fn = [](fy_diag*, void* user, const char* text, size_t length) {
    // The first error is all that is wanted; a flood of warnings must not grow this.
    constexpr size_t kKept = 4096;
    auto* kept = static_cast<std::string*>(user);
    kept->append(text, std::min(length, kKept - std::min(kept->size(), kKept)));
  };
  fy_diag* diag = fy_diag_create(&config);
  if (diag != nullptr) fy_diag_set_collect_errors(diag, true);
  return diag;
}

// The first error that a printed report holds, without its "[ERR]: " mark.
std::optional<std::string> printedError(std::string_view printed) {
  constexpr std::string_view kErrorMark = "[ERR]: ";
  const size_t start = printed.find(kErrorMark);
  if (start == std::string_view::npos) return std::nullopt;
  std::string_view line = printed.substr(start + kErrorMark.size());
  line = line.substr(0, line.find('\n'));
  if (line.empty()) return std::nullopt;
  return std::string(line);
}

// The first error libfyaml reported since the diagnostic object was made, if any.
// Warnings, such as one for an unknown directive, are not errors.
std::optional<std::string> firstError(fy_diag* diag, std::string_view printed) {
  void* position = nullptr;
  while (const fy_diag_error* error = fy_diag_errors_iterate(diag, &position)) {
    if (error->type < FYET_ERROR) continue;
    return describe(error->line, error->msg != nullptr ? error->msg : "unknown error");
  }
  if (!fy_diag_got_error(diag)) return std::nullopt;
  return describe(0, printedError(printed).value_or("unknown error"));
}

// libfyaml hands a document over as soon as its root node is complete, so text that may
// not follow that node (a second root without "---", say) shows only when the parser
// moves on. Moving it on to the next document's start reads nothing of that document.
Result<void> checkFirstDocumentEnds(fy_parser* parser, fy_diag* diag, std::string_view printed) {
  while (fy_event* event = fy_parser_parse(parser)) {
    const fy_event_type type = event->type;
    fy_parser_event_free(parser, event);
    if (type == FYET_DOCUMENT_START || type == FYET_STREAM_END) return {};
  }
  if (auto error = firstError(diag, printed)) return fail(std::move(*error));
  return {};
}

// The next event of a node, skipping the events that end collections.
fy_event* nextNodeEvent(fy_document_iterator* events) {
  while (fy_event* event = fy_document_iterator_body_next(events)) {
    if (event->type != FYET_MAPPING_END && event->type != FYET_SEQUENCE_END) return event;
    fy_document_iterator_event_free(events, event);
  }
  return nullptr;
}

void discard(fy_document_iterator* events, fy_event* event) {
  if (event != nullptr) fy_document_iterator_event_free(events, event);
}

// libfyaml's interface gives positions only with events, so this replays the document's
// events beside its nodes, which come in the same depth-first order, and hands each node
// with the start mark of its event to `visit` until that returns false.
template <typename Visit>
void forEachNodeStart(fy_document* document, Visit visit) {
  fy_node* root = fy_document_root(document);
  if (root == nullptr) return;
  DocumentIterator nodes(fy_document_iterator_create());
  DocumentIterator events(fy_document_iterator_create());
  if (!nodes || !events) return;
  fy_document_iterator_node_start(nodes.get(), root);
  discard(events.get(), fy_document_iterator_stream_start(events.get()));
  discard(events.get(), fy_document_iterator_document_start(events.get(), document));
  while (fy_node* node = fy_document_iterator_node_next(nodes.get())) {
    fy_event* event = nextNodeEvent(events.get());
    if (event == nullptr) return;
    const fy_mark* mark = fy_event_start_mark(event);
    const SourcePosition start = mark != nullptr
                                     ? SourcePosition{static_cast<size_t>(mark->line) + 1,
                                                      static_cast<size_t>(mark->column) + 1}
                                     : SourcePosition{};
    fy_document_iterator_event_free(events.get(), event);
    if (!visit(node, start)) return;
  }
}

size_t lineOf(fy_document* document, fy_node* target) {
  size_t line = 0;
  if (target == nullptr) return line;
  forEachNodeStart(document, [&](fy_node* node, SourcePosition start) {
    if (node != target) return true;
    line = start.line;
    return false;
  });
  return line;
}

struct TokenIteratorDeleter {
  void operator()(fy_token_iter* iterator) const { fy_token_iter_destroy(iterator); }
};

// A scalar's (or an alias's) text, read piece by piece: fy_node_get_scalar() leaks the
// buffer it builds for a single-quoted scalar with '' in it. An empty value has no token.
std::string scalarOf(fy_node* node) {
  std::string text;
  fy_token* token = fy_node_get_scalar_token(node);
  if (token == nullptr) return text;
  std::unique_ptr<fy_token_iter, TokenIteratorDeleter> pieces(fy_token_iter_create(token));
  if (!pieces) return text;
  int error = 0;
  for (const fy_iter_chunk* piece = fy_token_iter_chunk_next(pieces.get(), nullptr, &error);
       piece != nullptr; piece = fy_token_iter_chunk_next(pieces.get(), piece, &error)) {
    text.append(piece->str, piece->len);
  }
  return text;
}

// An alias must name an anchor that comes before it in the document, where libfyaml's
// lookup also finds a later one.
Result<void> checkAliases(fy_document* document) {
  fy_node* root = fy_document_root(document);
  if (root == nullptr) return {};
  DocumentIterator nodes(fy_document_iterator_create());
  if (!nodes) return fail("yaml: out of memory");
  fy_document_iterator_node_start(nodes.get(), root);
  std::unordered_set<const fy_node*> seen;
  while (fy_node* node = fy_document_iterator_node_next(nodes.get())) {
    if (fy_node_is_alias(node)) {
      const fy_node* target = fy_node_resolve_alias(node);
      if (target == nullptr || !seen.contains(target)) {
        return fail(describe(static_cast<int>(lineOf(document, node)),
                             "no anchor " + quote(scalarOf(node)) + " before its alias"));
      }
    }
    seen.insert(node);
  }
  return {};
}

}  // namespace

struct YamlDocument::Loaded {
  std::string printed;
  std::unique_ptr<fy_diag, DiagDeleter> diag;
  std::unique_ptr<fy_parser, ParserDeleter> parser;
  fy_document* document = nullptr;

  ~Loaded() {
    if (document != nullptr) fy_parse_document_destroy(parser.get(), document);
  }
};

Result<YamlDocument> YamlDocument::load(std::string_view text) {
  MORVEK_TRY(checkInputForLibfyaml(text));
  auto loaded = std::make_unique<Loaded>();
  loaded->diag.reset(createCollectingDiag(&loaded->printed));
  if (!loaded->diag) return fail("yaml: out of memory");
  fy_parse_cfg config{};
  // Repeated keys stay refused: FYPCF_ALLOW_DUPLICATE_KEYS is not set. Aliases are not
  // expanded (FYPCF_RESOLVE_DOCUMENT would copy every aliased node, which a small file can
  // make exponentially large); YamlNode follows them instead.
  config.flags = FYPCF_QUIET;
  config.diag = loaded->diag.get();
  loaded->parser.reset(fy_parser_create(&config));
  // libfyaml refuses a null pointer even for no text.
  const char* start = text.empty() ? "" : text.data();
  if (!loaded->parser || fy_parser_set_string(loaded->parser.get(), start, text.size()) != 0) {
    return fail("yaml: cannot start the parser");
  }

  loaded->document = fy_parse_load_document(loaded->parser.get());
  if (auto error = firstError(loaded->diag.get(), loaded->printed)) return fail(std::move(*error));
  if (loaded->document != nullptr) {
    MORVEK_TRY(checkFirstDocumentEnds(loaded->parser.get(), loaded->diag.get(), loaded->printed));
    MORVEK_TRY(checkAliases(loaded->document));
  }
  return YamlDocument(std::move(loaded));
}

YamlDocument::YamlDocument(std::unique_ptr<Loaded> loaded) : loaded_(std::move(loaded)) {}
YamlDocument::YamlDocument(YamlDocument&&) noexcept = default;
YamlDocument& YamlDocument::operator=(YamlDocument&&) noexcept = default;
YamlDocument::~YamlDocument() = default;

// A text without a document (empty, or only comments) has no document at all: it reads
// like an empty one.
YamlPositions YamlDocument::positions() const {
  YamlPositions positions;
  if (loaded_->document == nullptr) return positions;
  forEachNodeStart(loaded_->document, [&](fy_node* node, SourcePosition start) {
    positions.starts_.emplace(node, start);
    return true;
  });
  return positions;
}

SourcePosition YamlPositions::of(const YamlNode& node) const {
  const auto found = starts_.find(node.node_);
  return found != starts_.end() ? found->second : SourcePosition{};
}

YamlNode YamlDocument::root() const {
  fy_document* document = loaded_->document;
  return YamlNode(document, document != nullptr ? fy_document_root(document) : nullptr);
}

YamlNode::YamlNode(fy_document* document, fy_node* node)
    : document_(document),
      node_(node != nullptr && fy_node_is_alias(node) ? fy_node_resolve_alias(node) : node) {}

YamlKind YamlNode::kind() const {
  if (node_ == nullptr) return YamlKind::Scalar;
  switch (fy_node_get_type(node_)) {
    case FYNT_SEQUENCE:
      return YamlKind::Sequence;
    case FYNT_MAPPING:
      return YamlKind::Mapping;
    default:
      return YamlKind::Scalar;
  }
}

bool YamlNode::isPlainScalar() const {
  return node_ == nullptr ||
         (fy_node_get_type(node_) == FYNT_SCALAR && fy_node_get_style(node_) == FYNS_PLAIN);
}

std::string YamlNode::text() const {
  if (node_ == nullptr || fy_node_get_type(node_) != FYNT_SCALAR) return {};
  return scalarOf(node_);
}

std::vector<YamlNode> YamlNode::items() const {
  std::vector<YamlNode> items;
  if (kind() != YamlKind::Sequence) return items;
  void* position = nullptr;
  while (fy_node* item = fy_node_sequence_iterate(node_, &position)) {
    items.push_back(YamlNode(document_, item));
  }
  return items;
}

std::vector<std::pair<YamlNode, YamlNode>> YamlNode::entries() const {
  std::vector<std::pair<YamlNode, YamlNode>> entries;
  if (kind() != YamlKind::Mapping) return entries;
  void* position = nullptr;
  while (fy_node_pair* pair = fy_node_mapping_iterate(node_, &position)) {
    entries.emplace_back(YamlNode(document_, fy_node_pair_key(pair)),
                         YamlNode(document_, fy_node_pair_value(pair)));
  }
  return entries;
}

size_t YamlNode::line() const {
  return document_ != nullptr ? lineOf(document_, node_) : 0;
}

}  // namespace morvek::tasks
