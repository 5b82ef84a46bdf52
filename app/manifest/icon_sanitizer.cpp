#include "manifest/icon_sanitizer.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <pugixml.hpp>
#include <unordered_map>
#include <vector>

#include "support/quote.hpp"
#include "support/text.hpp"

namespace morvek::app {
namespace {

using base::startsWithIgnoringCase;
using base::trim;

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";

// Real icons nest a few levels; the limit keeps the recursive copy's stack small whatever
// the input is.
constexpr int kMaxDepth = 256;

enum class ElementKind {
  kKeep,      // copied with its allowed attributes and children
  kText,      // copied, and its text is kept: text, tspan, textPath
  kTextOnly,  // copied with its text only; element children go: title, desc
  kEmpty,     // copied without children: use (see dropNestedUses)
  kUnwrap,    // the element goes, its children stay in its place: a
};

struct ElementRule {
  std::string_view name;
  ElementKind kind;
};

// Everything here draws, groups or defines paint without loading anything. Not here, and so
// dropped with everything inside: script, style (its rules would apply to the whole page),
// foreignObject, image, iframe, filter and its fe* primitives (costly to draw, and feImage
// loads), animate*, set, mpath, cursor, font-face, metadata and every unknown name.
constexpr auto kElements = std::to_array<ElementRule>({
    {"a", ElementKind::kUnwrap},
    {"circle", ElementKind::kKeep},
    {"clipPath", ElementKind::kKeep},
    {"defs", ElementKind::kKeep},
    {"desc", ElementKind::kTextOnly},
    {"ellipse", ElementKind::kKeep},
    {"g", ElementKind::kKeep},
    {"line", ElementKind::kKeep},
    {"linearGradient", ElementKind::kKeep},
    {"marker", ElementKind::kKeep},
    {"mask", ElementKind::kKeep},
    {"path", ElementKind::kKeep},
    {"pattern", ElementKind::kKeep},
    {"polygon", ElementKind::kKeep},
    {"polyline", ElementKind::kKeep},
    {"radialGradient", ElementKind::kKeep},
    {"rect", ElementKind::kKeep},
    {"stop", ElementKind::kKeep},
    {"svg", ElementKind::kKeep},
    {"switch", ElementKind::kKeep},
    {"symbol", ElementKind::kKeep},
    {"text", ElementKind::kText},
    {"textPath", ElementKind::kText},
    {"title", ElementKind::kTextOnly},
    {"tspan", ElementKind::kText},
    {"use", ElementKind::kEmpty},
});
static_assert(std::ranges::is_sorted(kElements, {}, &ElementRule::name));

// Attributes of any kept element. Names are matched exactly: XML is case-sensitive, and an
// HTML parser would fold "HREF" or "onLoad" into names this list does not hold. No event
// handlers, nothing that takes an outside URL (src, xml:base, target), no animation timing,
// no class (the page's own classes would style the icon as part of the page), no filter.
constexpr auto kAttributes = [] {
  // clang-format off
  auto names = std::to_array<std::string_view>({
      // Identity, accessibility, language and the root's viewport.
      "id", "style", "role", "aria-label", "aria-labelledby", "aria-describedby",
      "aria-hidden", "lang", "xml:lang", "xml:space", "version", "viewBox", "preserveAspectRatio",
      // Geometry and text layout.
      "x", "y", "width", "height", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "fx", "fy",
      "fr", "d", "points", "pathLength", "transform", "transform-origin", "dx", "dy", "rotate",
      "textLength", "lengthAdjust", "startOffset", "method", "spacing", "side",
      // Same-document references only; see sameDocumentFragment.
      "href", "xlink:href",
      // Gradients, patterns, clips, masks, markers.
      "gradientUnits", "gradientTransform", "spreadMethod", "offset", "stop-color", "stop-opacity",
      "patternUnits", "patternContentUnits", "patternTransform", "clipPathUnits", "maskUnits",
      "maskContentUnits", "markerWidth", "markerHeight", "markerUnits", "refX", "refY", "orient",
      // Presentation.
      "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap",
      "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset",
      "stroke-opacity", "opacity", "color", "display", "visibility", "overflow", "clip",
      "clip-path", "clip-rule", "mask", "marker-start", "marker-mid", "marker-end",
      "paint-order", "vector-effect", "shape-rendering", "text-rendering", "image-rendering",
      "color-interpolation", "color-rendering", "isolation", "mix-blend-mode",
      // Fonts and text.
      "font-family", "font-size", "font-size-adjust", "font-stretch", "font-style", "font-variant",
      "font-weight", "text-anchor", "text-decoration", "dominant-baseline", "alignment-baseline",
      "baseline-shift", "letter-spacing", "word-spacing", "writing-mode", "direction",
      "unicode-bidi",
  });
  // clang-format on
  std::ranges::sort(names);  // for binary search
  return names;
}();

// What a style attribute may set: how the element's own shapes and text are painted. Nothing
// that positions, sizes or layers the element in the page (position, inset, z-index, width,
// margin...), nothing that draws outside it (overflow, filter, box-shadow), no content.
constexpr auto kStyleProperties = [] {
  // clang-format off
  auto names = std::to_array<std::string_view>({
      "fill", "fill-opacity", "fill-rule", "stroke", "stroke-width", "stroke-linecap",
      "stroke-linejoin", "stroke-miterlimit", "stroke-dasharray", "stroke-dashoffset",
      "stroke-opacity", "opacity", "color", "display", "visibility", "transform",
      "transform-origin", "transform-box", "stop-color", "stop-opacity", "clip-path",
      "clip-rule", "mask", "marker", "marker-start", "marker-mid", "marker-end", "paint-order",
      "vector-effect", "shape-rendering", "text-rendering", "color-interpolation",
      "color-rendering", "isolation", "mix-blend-mode",
      "font", "font-family", "font-size", "font-size-adjust", "font-stretch", "font-style",
      "font-variant", "font-variant-caps", "font-variant-ligatures", "font-variant-numeric",
      "font-weight", "font-feature-settings", "line-height", "text-anchor", "text-decoration",
      "dominant-baseline", "alignment-baseline", "baseline-shift", "letter-spacing",
      "word-spacing", "writing-mode", "direction", "unicode-bidi",
  });
  // clang-format on
  std::ranges::sort(names);  // for binary search
  return names;
}();

// Pieces of CSS (compared in lower case) that load something, run something, or could hide
// either behind an escape. image-set(), image() and src() take plain strings as URLs.
constexpr std::string_view kForbiddenCss[] = {"\\",          "@import",    "expression",
                                              "javascript:", "image-set(", "image(",
                                              "src(",        "behavior",   "-moz-binding"};

// XML white space.
bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

constexpr std::string_view kCssSpaces = " \t\n\r\f";

bool isCssSpace(char c) {
  return kCssSpaces.find(c) != std::string_view::npos;
}

const ElementRule* findElementRule(std::string_view name) {
  const auto* found = std::ranges::lower_bound(kElements, name, {}, &ElementRule::name);
  return found != kElements.end() && found->name == name ? found : nullptr;
}

bool isAllowedAttribute(std::string_view name) {
  return std::ranges::binary_search(kAttributes, name);
}

// What the root may not set, as an attribute or in its style: showing its drawing outside its
// own box, or moving and scaling the whole icon over the page around it. Inner elements keep
// them, since there they only shape the drawing inside the root's viewport.
constexpr std::string_view kRootOnlyForbidden[] = {"overflow", "transform", "transform-origin",
                                                   "transform-box"};

bool isForbiddenOnRoot(std::string_view name) {
  return std::ranges::find(kRootOnlyForbidden, name) != std::end(kRootOnlyForbidden);
}

// Whether CSS text (a style declaration's value, or any attribute value, which presentation
// attributes parse as CSS) is free of anything that loads or runs. Only
// same-document url(#id) references may stay.
bool isInertCss(std::string_view css) {
  const std::string lower = base::lowerAscii(css);
  for (std::string_view forbidden : kForbiddenCss) {
    if (lower.find(forbidden) != std::string::npos) return false;
  }
  constexpr std::string_view kUrl = "url(";
  for (size_t at = lower.find(kUrl); at != std::string::npos; at = lower.find(kUrl, at + 1)) {
    size_t next = at + kUrl.size();
    while (next < lower.size() && isCssSpace(lower[next])) ++next;
    if (next < lower.size() && (lower[next] == '"' || lower[next] == '\'')) ++next;
    if (next >= lower.size() || lower[next] != '#') return false;
  }
  return true;
}

// A declaration value with nothing that could end it early or hide text from this reading:
// no comment, no block, quotes and brackets balanced.
bool isPlainCssValue(std::string_view value) {
  if (value.find("/*") != std::string_view::npos) return false;
  if (value.find_first_of("{}") != std::string_view::npos) return false;
  if (std::ranges::count(value, '"') % 2 != 0 || std::ranges::count(value, '\'') % 2 != 0) {
    return false;
  }
  int depth = 0;
  for (const char c : value) {
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) return false;
  }
  return depth == 0;
}

// The declarations of a style attribute that set allowed properties to inert values, as
// "name:value" joined by ";" (names in lower case); empty when none is left. Declarations
// are split at every ";", also inside quotes, so that a string cannot smuggle a second
// declaration past this reading: a value cut that way has unbalanced quotes and goes.
std::string allowedStyle(std::string_view style, bool root) {
  std::string kept;
  size_t start = 0;
  while (start <= style.size()) {
    const size_t end = std::min(style.find(';', start), style.size());
    const std::string_view declaration = style.substr(start, end - start);
    start = end + 1;
    const size_t colon = declaration.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = base::lowerAscii(trim(declaration.substr(0, colon), kCssSpaces));
    const std::string_view value = trim(declaration.substr(colon + 1), kCssSpaces);
    if (!std::ranges::binary_search(kStyleProperties, name) || (root && isForbiddenOnRoot(name)) ||
        value.empty() || !isPlainCssValue(value) || !isInertCss(value)) {
      continue;
    }
    if (!kept.empty()) kept += ';';
    kept += name;
    kept += ':';
    kept += value;
  }
  return kept;
}

// `value` without the white space and control characters a browser strips from URLs, when
// it is a same-document fragment reference; nothing otherwise.
std::optional<std::string_view> sameDocumentFragment(std::string_view value) {
  const auto isStripped = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!value.empty() && isStripped(value.front())) value.remove_prefix(1);
  while (!value.empty() && isStripped(value.back())) value.remove_suffix(1);
  if (value.empty() || value.front() != '#') return std::nullopt;
  return value;
}

bool isValidUtf8(std::string_view text) {
  while (!text.empty()) {
    const base::DecodedRune decoded = base::decodeRune(text);
    if (!decoded.valid) return false;
    text.remove_prefix(decoded.width);
  }
  return true;
}

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    out_.append(static_cast<const char*>(data), size);
  }

 private:
  std::string& out_;
};

// Copies the allowed part of a parsed document into a fresh one. Element names are resolved
// through the namespace declarations in scope, so `svg:path` under xmlns:svg="...svg" is a
// path while an element in any other namespace goes; the copy writes every element without
// a prefix under one default SVG namespace declared on the root.
class IconCopier {
 public:
  // Copies `source` into the empty `output`; false when `source` is not an svg element or
  // nests too deeply.
  bool copyRoot(pugi::xml_node source, pugi::xml_document& output) {
    pushNamespaceDeclarations(source);
    if (svgLocalName(source.name()) != "svg") return false;

    pugi::xml_node root = output.append_child("svg");
    pugi::xml_attribute xmlns = root.append_attribute("xmlns");
    xmlns.set_value(kSvgNamespace.data(), kSvgNamespace.size());
    copyAttributes(source, root, /*is_root=*/true);
    std::string text;
    copyChildren(source, root, /*keep_text=*/false, text, 1);
    return !too_deep_;
  }

 private:
  // Returns how many declarations it pushed, for popNamespaceDeclarations.
  size_t pushNamespaceDeclarations(pugi::xml_node element) {
    size_t pushed = 0;
    for (pugi::xml_attribute attribute : element.attributes()) {
      const std::string_view name = attribute.name();
      std::string_view prefix;
      if (name == "xmlns") {
        prefix = "";
      } else if (name.starts_with("xmlns:")) {
        prefix = name.substr(6);
      } else {
        continue;
      }
      namespaces_[prefix].push_back(attribute.value());
      declared_prefixes_.push_back(prefix);
      ++pushed;
    }
    return pushed;
  }

  void popNamespaceDeclarations(size_t count) {
    for (; count > 0; --count) {
      namespaces_[declared_prefixes_.back()].pop_back();
      declared_prefixes_.pop_back();
    }
  }

  std::optional<std::string_view> namespaceOf(std::string_view prefix) const {
    const auto found = namespaces_.find(prefix);
    if (found == namespaces_.end() || found->second.empty()) return std::nullopt;
    return found->second.back();
  }

  // The local name of an element in the SVG namespace, or in no namespace at all (icons often
  // leave out xmlns); nothing for an element of any other namespace or an unbound prefix.
  std::optional<std::string_view> svgLocalName(std::string_view qualified) const {
    const size_t colon = qualified.find(':');
    const std::string_view prefix =
        colon == std::string_view::npos ? "" : qualified.substr(0, colon);
    const std::string_view local =
        colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
    const std::optional<std::string_view> uri = namespaceOf(prefix);
    if (!uri) return prefix.empty() ? std::optional(local) : std::nullopt;
    if (*uri == kSvgNamespace || (prefix.empty() && uri->empty())) return local;
    return std::nullopt;
  }

  void copyAttributes(pugi::xml_node from, pugi::xml_node to, bool is_root) {
    for (pugi::xml_attribute attribute : from.attributes()) {
      const char* name = attribute.name();
      const std::string_view name_view = name;
      // Event handlers are not in the allow-list either; this says so where it matters most.
      if (startsWithIgnoringCase(name_view, "on")) continue;
      if (!isAllowedAttribute(name_view)) continue;
      if (is_root && isForbiddenOnRoot(name_view)) continue;
      // A repeated attribute is not well-formed XML; keep the first, as HTML parsers do.
      if (to.attribute(name)) continue;

      std::string_view value = attribute.value();
      std::string style;
      if (name_view == "href" || name_view == "xlink:href") {
        const std::optional<std::string_view> fragment = sameDocumentFragment(value);
        if (!fragment) continue;
        value = *fragment;
      } else if (name_view == "style") {
        style = allowedStyle(value, is_root);
        if (style.empty()) continue;
        value = style;
      } else if (!isInertCss(value)) {
        continue;
      }
      to.append_attribute(name).set_value(value.data(), value.size());
    }
  }

  // Appends the collected text as one text node.
  static void flushText(std::string& text, pugi::xml_node to) {
    if (text.empty()) return;
    // A CR (from &#13;) would come back as LF after parsing the output.
    std::ranges::replace(text, '\r', '\n');
    to.append_child(pugi::node_pcdata).set_value(text.c_str());
    text.clear();
  }

  // Copies the children of `from` into `to`. Text (CDATA included, which becomes plain
  // escaped text) is collected into `text` when `keep_text`, so that text on both sides of a
  // dropped or unwrapped element joins up as it would in the output.
  void copyChildren(pugi::xml_node from, pugi::xml_node to, bool keep_text, std::string& text,
                    int depth) {
    if (depth > kMaxDepth) {
      too_deep_ = true;
      return;
    }
    for (pugi::xml_node child : from.children()) {
      if (too_deep_) return;
      switch (child.type()) {
        case pugi::node_pcdata:
        case pugi::node_cdata:
          if (keep_text) text += child.value();
          break;
        case pugi::node_element:
          copyElement(child, to, keep_text, text, depth);
          break;
        default:  // comments, processing instructions, DOCTYPEs
          break;
      }
    }
  }

  void copyElement(pugi::xml_node element, pugi::xml_node to, bool keep_text, std::string& text,
                   int depth) {
    const size_t pushed = pushNamespaceDeclarations(element);
    const std::optional<std::string_view> local = svgLocalName(element.name());
    const ElementRule* rule = local ? findElementRule(*local) : nullptr;
    if (rule && rule->kind == ElementKind::kUnwrap) {
      copyChildren(element, to, keep_text, text, depth + 1);
    } else if (rule) {
      copyKeptElement(element, *rule, to, text, depth);
    }
    popNamespaceDeclarations(pushed);
  }

  void copyKeptElement(pugi::xml_node element, const ElementRule& rule, pugi::xml_node to,
                       std::string& parent_text, int depth) {
    std::string own_text;
    if (rule.kind == ElementKind::kTextOnly) {
      for (pugi::xml_node child : element.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
          own_text += child.value();
        }
      }
    }

    flushText(parent_text, to);
    const std::string name(rule.name);
    pugi::xml_node copy = to.append_child(name.c_str());
    copyAttributes(element, copy, /*is_root=*/false);
    if (rule.kind == ElementKind::kKeep || rule.kind == ElementKind::kText) {
      copyChildren(element, copy, rule.kind == ElementKind::kText, own_text, depth + 1);
    }
    flushText(own_text, copy);
  }

  // The namespace URIs in scope for each prefix ("" for the default namespace), innermost
  // last, and the prefixes in declaration order for unwinding: lookups stay constant-time
  // however many declarations a hostile icon makes.
  std::unordered_map<std::string_view, std::vector<std::string_view>> namespaces_;
  std::vector<std::string_view> declared_prefixes_;
  bool too_deep_ = false;
};

// How many elements the <use> elements of one icon may draw again in all. Icons reuse a
// shape a few times, a sprite a few hundred; a few kilobytes of <use> pointing at a large group
// could otherwise ask for millions of shapes, which the page would have to draw.
constexpr size_t kMaxElementsDrawnByUses = 20'000;

// What dropNestedUses learns about the copied tree in one walk.
struct UseReferences {
  std::vector<pugi::xml_node> uses;
  struct Target {
    bool drawsUse = false;  // it is a <use> or holds one
    size_t elements = 0;    // it and the elements inside it
  };
  // By id. An id given twice counts as either element, whichever a browser would pick: the
  // one that draws a <use>, and the larger.
  std::unordered_map<std::string_view, Target> targets;
};

// Returns what `element` would be as a target.
UseReferences::Target collectUseReferences(pugi::xml_node element, UseReferences& found) {
  UseReferences::Target self{.drawsUse = std::string_view(element.name()) == "use", .elements = 1};
  if (self.drawsUse) found.uses.push_back(element);
  for (pugi::xml_node child : element.children()) {
    if (child.type() != pugi::node_element) continue;
    const UseReferences::Target inside = collectUseReferences(child, found);
    self.drawsUse = self.drawsUse || inside.drawsUse;
    self.elements += inside.elements;
  }
  if (const char* id = element.attribute("id").value(); *id != '\0') {
    UseReferences::Target& known = found.targets[id];
    known.drawsUse = known.drawsUse || self.drawsUse;
    known.elements = std::max(known.elements, self.elements);
  }
  return self;
}

// A <use> draws its target again: a target holding a <use> makes each level multiply the
// work, and one holding the <use> that points at it never ends. Only references to an
// element of this icon without any <use> in it are kept; everything else (itself, an
// ancestor, another <use>, an id this copy cannot find) goes with its <use>, and so do the
// uses, in document order, that would take the elements drawn again past the icon's budget.
// A <use> has no children here, so dropping one removes no target and changes no target's
// size: a second pass keeps what stays.
void dropNestedUses(pugi::xml_node root) {
  UseReferences found;
  collectUseReferences(root, found);
  std::vector<pugi::xml_node> dropped;
  size_t drawnAgain = 0;
  for (pugi::xml_node use : found.uses) {
    bool keep = true;
    size_t drawn = 0;
    for (const char* reference : {"href", "xlink:href"}) {
      const std::string_view target = use.attribute(reference).value();
      if (target.empty()) continue;                             // no such attribute
      const auto entry = found.targets.find(target.substr(1));  // without its '#'
      if (entry == found.targets.end() || entry->second.drawsUse) {
        keep = false;
        break;
      }
      drawn = std::max(drawn, entry->second.elements);
    }
    if (keep && drawnAgain + drawn > kMaxElementsDrawnByUses) keep = false;
    if (keep) {
      drawnAgain += drawn;
    } else {
      dropped.push_back(use);
    }
  }
  // Removed only now: the map's keys point into the tree.
  for (pugi::xml_node use : dropped) use.parent().remove_child(use);
}

bool holdsXlinkReference(pugi::xml_node element) {
  if (element.attribute("xlink:href")) return true;
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_element && holdsXlinkReference(child)) return true;
  }
  return false;
}

// The copy writes xlink:href under the prefix's usual binding, declared on the root (after
// its xmlns) only when a reference is left to need it.
void declareXlinkWhenUsed(pugi::xml_node root) {
  if (!holdsXlinkReference(root)) return;
  root.insert_attribute_after("xmlns:xlink", root.attribute("xmlns"))
      .set_value(kXlinkNamespace.data(), kXlinkNamespace.size());
}

// The one svg element of a well-formed document; nothing if there is other top-level
// content, or a DOCTYPE with an internal subset (the only place entities can be declared).
std::optional<pugi::xml_node> documentRoot(const pugi::xml_document& document) {
  std::optional<pugi::xml_node> root;
  for (pugi::xml_node child : document.children()) {
    switch (child.type()) {
      case pugi::node_element:
        if (root) return std::nullopt;
        root = child;
        break;
      case pugi::node_pcdata: {
        const std::string_view text = child.value();
        if (!std::ranges::all_of(text, isXmlSpace)) return std::nullopt;
        break;
      }
      case pugi::node_doctype:
        if (root || std::string_view(child.value()).find('[') != std::string_view::npos) {
          return std::nullopt;
        }
        break;
      default:
        break;
    }
  }
  return root;
}

}  // namespace

std::string sanitizeIcon(std::string_view svg) {
  if (svg.size() > kMaxIconBytes) return {};
  // Fragment parsing shows text outside the root, which a document parse drops silently;
  // white space text is kept because it separates words inside <text>. PIs, comments and
  // the XML declaration are not parsed at all. pugixml never expands entities other than
  // the five predefined ones and character references.
  constexpr unsigned kParseOptions =
      pugi::parse_default | pugi::parse_doctype | pugi::parse_ws_pcdata | pugi::parse_fragment;
  pugi::xml_document parsed;
  if (!parsed.load_buffer(svg.data(), svg.size(), kParseOptions, pugi::encoding_utf8)) return {};
  const std::optional<pugi::xml_node> root = documentRoot(parsed);
  if (!root) return {};

  pugi::xml_document copy;
  if (!IconCopier{}.copyRoot(*root, copy)) return {};
  dropNestedUses(copy.document_element());
  declareXlinkWhenUsed(copy.document_element());
  std::string out;
  StringWriter writer(out);
  copy.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
  // Character references can name lone surrogates, and the page gets this text through JSON.
  if (!isValidUtf8(out)) return {};
  // Escaping can make the copy longer than the input; it must pass the limit again.
  if (out.size() > kMaxIconBytes) return {};
  return out;
}

}  // namespace morvek::app
