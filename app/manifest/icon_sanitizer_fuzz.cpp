// libFuzzer entry: any bytes give empty text or an icon that a second pass leaves unchanged,
// that is no larger than the limit, and that holds nothing able to run code, load content,
// restyle or cover the page (no <style>, no class, style attributes with presentation
// properties only), nor anything costly to draw (no filters, no <use> of an element holding
// a <use>). Each input is also tried inside an <svg> root, so that mutations reach the
// element and attribute rules without first having to find a well-formed document.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "manifest/icon_sanitizer.hpp"

namespace {

// Folds only A to Z and leaves other bytes, including UTF-8 sequences, as they are, so the result
// doesn't depend on the locale. The checks below compare against lower-case literals and need this
// step first.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Compares without regard to case, since an HTML parser would read "SCRIPT" as script. The "fe"
// prefix covers the filter primitives, and "animate" covers animateMotion and its relatives. A
// colon is refused because the sanitiser writes its elements without a prefix, so "svg:path" in
// the output would mean a name was copied unresolved.
bool isForbiddenElement(std::string_view name) {
  const std::string lowered = lower(name);
  return lowered == "script" || lowered == "foreignobject" || lowered == "image" ||
         lowered == "iframe" || lowered == "set" || lowered == "a" || lowered == "mpath" ||
         lowered == "style" || lowered == "filter" || lowered.starts_with("fe") ||
         lowered.starts_with("animate") || lowered.find(':') != std::string::npos;
}

// What a style attribute may set, written out here on its own so that a change to the
// sanitiser's list has to agree with it: paint and text only, nothing that places the
// element in the page.
constexpr std::string_view kPresentationProperties[] = {"alignment-baseline",
                                                        "baseline-shift",
                                                        "clip-path",
                                                        "clip-rule",
                                                        "color",
                                                        "color-interpolation",
                                                        "color-rendering",
                                                        "direction",
                                                        "display",
                                                        "dominant-baseline",
                                                        "fill",
                                                        "fill-opacity",
                                                        "fill-rule",
                                                        "font",
                                                        "font-family",
                                                        "font-feature-settings",
                                                        "font-size",
                                                        "font-size-adjust",
                                                        "font-stretch",
                                                        "font-style",
                                                        "font-variant",
                                                        "font-variant-caps",
                                                        "font-variant-ligatures",
                                                        "font-variant-numeric",
                                                        "font-weight",
                                                        "isolation",
                                                        "letter-spacing",
                                                        "line-height",
                                                        "marker",
                                                        "marker-end",
                                                        "marker-mid",
                                                        "marker-start",
                                                        "mask",
                                                        "mix-blend-mode",
                                                        "opacity",
                                                        "paint-order",
                                                        "shape-rendering",
                                                        "stop-color",
                                                        "stop-opacity",
                                                        "stroke",
                                                        "stroke-dasharray",
                                                        "stroke-dashoffset",
                                                        "stroke-linecap",
                                                        "stroke-linejoin",
                                                        "stroke-miterlimit",
                                                        "stroke-opacity",
                                                        "stroke-width",
                                                        "text-anchor",
                                                        "text-decoration",
                                                        "text-rendering",
                                                        "transform",
                                                        "transform-box",
                                                        "transform-origin",
                                                        "unicode-bidi",
                                                        "vector-effect",
                                                        "visibility",
                                                        "word-spacing",
                                                        "writing-mode"};

// Gives empty text when there is nothing but CSS white space; without that early return, substr
// would be called with npos and throw. For "  fill " first is 2 and the last kept index is 5, so
// the length is 5 - 2 + 1 = 4.
std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1);
}

// Every ";"-separated part a browser could read as a declaration sets a listed property.
bool isPresentationStyle(std::string_view style) {
  // The bound is <= so that the part after a final ";" is read too. "fill:red;" has size 9: the
  // first part ends at 8, start becomes 9, and the empty part there has no colon and fails. The
  // sanitiser joins declarations with ";" and leaves none at the end, so its output has no such
  // part.
  for (size_t start = 0; start <= style.size();) {
    const size_t end = std::min(style.find(';', start), style.size());
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    // A comment could hide a ";" or a colon from this split, so its opening alone is enough to
    // refuse the style.
    if (declaration.find("/*") != std::string_view::npos) return false;
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string name = lower(trimmed(declaration.substr(0, colon)));
    // A linear search, so unlike the sanitiser's binary search it doesn't rely on the order of the
    // list.
    if (std::ranges::find(kPresentationProperties, name) == std::end(kPresentationProperties)) {
      return false;
    }
  }
  return true;
}

// CSS or an attribute value that could load or run something.
bool isActive(std::string_view value) {
  const std::string lowered = lower(value);
  // The backslash is in the list because a CSS escape can spell a word without its letters
  // showing: "\75rl(" reads as "url(" to a browser but not to this search.
  for (std::string_view bad : {"\\", "javascript:", "@import", "expression", "image-set("}) {
    if (lowered.find(bad) != std::string::npos) return true;
  }
  // Looks at each "url(" in turn, since one harmless reference may be followed by an outside one.
  // In "url( '#a')" the search from at + 4 skips the space and the quote and lands on "#". A value
  // that ends before any target counts as active.
  for (size_t at = lowered.find("url("); at != std::string::npos;
       at = lowered.find("url(", at + 1)) {
    const size_t target = lowered.find_first_not_of(" \t\r\n\f\"'", at + 4);
    if (target == std::string::npos || lowered[target] != '#') return true;
  }
  return false;
}

class ActiveContentFinder final : public pugi::xml_tree_walker {
 public:
  // Called by traverse for each node below the document, parents before children; the document
  // node itself goes to begin(), so it doesn't reach the default case. Returning false would end
  // the walk early and leave the rest unchecked, hence true on both normal exits.
  bool for_each(pugi::xml_node& node) override {
    switch (node.type()) {
      case pugi::node_pcdata:
        if (std::string_view(node.parent().name()) == "style" && isActive(node.value())) {
          __builtin_trap();
        }
        return true;
      case pugi::node_element:
        break;
      default:  // comments, PIs, CDATA, DOCTYPEs and declarations never come out
        __builtin_trap();
    }
    if (isForbiddenElement(node.name())) __builtin_trap();
    for (pugi::xml_attribute attribute : node.attributes()) {
      const std::string name = lower(attribute.name());
      const std::string_view value = attribute.value();
      if (name.starts_with("on") || name == "class" || name == "filter") __builtin_trap();
      // A style that passes here still falls through to isActive below: this test covers the
      // property names, that one the values.
      if (name == "style" && !isPresentationStyle(value)) __builtin_trap();
      // Namespace declarations hold identifiers that a browser doesn't fetch, so neither the
      // reference rule nor the CSS rule applies to them.
      if (name.starts_with("xmlns")) continue;
      // Matches href under any prefix. These values skip isActive because the sanitiser doesn't
      // read fragments as CSS: "#expression" is a legitimate reference to an id.
      if (name.find("href") != std::string::npos) {
        if (!value.starts_with('#')) __builtin_trap();
      } else if (isActive(value)) {
        __builtin_trap();
      }
    }
    return true;
  }
};

// Counts the node itself as well as its descendants, so a reference straight to a <use> is caught
// too. The recursion stays shallow because the sanitiser refuses deeply nested input.
bool holdsUse(pugi::xml_node node) {
  if (std::string_view(node.name()) == "use") return true;
  for (pugi::xml_node child : node.children()) {
    if (holdsUse(child)) return true;
  }
  return false;
}

// Every <use> references an element of the icon, and no element that could be meant by
// that reference is or holds a <use>.
void checkUseTargets(const pugi::xml_document& document) {
  // A multimap, since an id may be given twice and browsers may differ on which element they pick;
  // all of the candidates are checked.
  std::multimap<std::string, pugi::xml_node> byId;
  std::vector<pugi::xml_node> uses;
  std::vector<pugi::xml_node> pending{document.document_element()};
  // Collects all ids and uses before checking any reference, because a <use> may point at an
  // element later in the document. The visiting order therefore doesn't matter.
  while (!pending.empty()) {
    const pugi::xml_node node = pending.back();
    pending.pop_back();
    if (std::string_view(node.name()) == "use") uses.push_back(node);
    if (const pugi::xml_attribute id = node.attribute("id")) byId.emplace(id.value(), node);
    for (pugi::xml_node child : node.children()) {
      if (child.type() == pugi::node_element) pending.push_back(child);
    }
  }
  for (const pugi::xml_node use : uses) {
    for (const char* reference : {"href", "xlink:href"}) {
      const pugi::xml_attribute target = use.attribute(reference);
      if (!target) continue;
      // Drops the "#", so "#a" looks up "a". substr(1) throws on an empty string;
      // ActiveContentFinder has to run first, as it traps on a reference that doesn't start with
      // "#".
      const auto [first, last] = byId.equal_range(std::string(target.value()).substr(1));
      if (first == last) __builtin_trap();
      for (auto entry = first; entry != last; ++entry) {
        if (holdsUse(entry->second)) __builtin_trap();
      }
    }
  }
}

// Runs one input through the sanitiser and tests the promises made for its result. A broken
// promise traps, which libFuzzer reports as a crash and saves with the input that caused it.
void check(std::string_view input) {
  const std::string out = morvek::app::sanitizeIcon(input);
  // Empty text is the sanitiser's refusal and a valid answer for any input, so there is nothing
  // further to test.
  if (out.empty()) return;
  if (out.size() > morvek::app::kMaxIconBytes) __builtin_trap();
  // Also traps when the second pass refuses the output and gives empty text, since that differs
  // from out.
  if (morvek::app::sanitizeIcon(out) != out) __builtin_trap();

  // Asks the parser to keep comments, processing instructions, DOCTYPEs and declarations. With the
  // default options they would be skipped silently and the finder could not trap on them.
  constexpr unsigned kEverything = pugi::parse_default | pugi::parse_ws_pcdata |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype |
                                   pugi::parse_declaration;
  pugi::xml_document document;
  if (!document.load_buffer(out.data(), out.size(), kEverything, pugi::encoding_utf8)) {
    __builtin_trap();
  }
  if (std::string_view(document.document_element().name()) != "svg") __builtin_trap();
  ActiveContentFinder finder;
  // Must come before checkUseTargets, which relies on references already known to start with "#".
  document.traverse(finder);
  checkUseTargets(document);
}

}  // namespace

// C linkage, because libFuzzer looks this function up by its plain name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input);
  // The input is joined in as raw markup, not escaped, so "<g/>" becomes "<svg><g/></svg>". The
  // wrapper needs no xmlns, since the sanitiser accepts an svg root in no namespace.
  check("<svg>" + std::string(input) + "</svg>");
  return 0;
}
