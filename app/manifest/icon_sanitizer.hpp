#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvek::app {

// Far beyond any real icon, and a bound on what inlining one may cost.
inline constexpr size_t kMaxIconBytes = 256 * 1024;

// Makes icon SVG text from an outside host safe to insert into the page as markup.
//
// The text is parsed as XML and rebuilt from allow-lists: SVG elements that draw or define
// paint (no script, style, foreignObject, image, iframe, filter or fe* primitive, animation...)
// and their geometry, presentation and reference attributes. Event handlers are never kept,
// nor `class` (the page's own classes would apply), `href` and `xlink:href` only as
// same-document fragments ("#id"), and no CSS that can load anything: an attribute value
// holding a backslash, "@import", "expression", "javascript:", a URL-taking image function
// or a url() other than url(#id) is dropped. A `style` attribute keeps only the declarations
// of presentation properties (fill, stroke..., opacity, transform, visibility, fonts; see
// kStyleProperties) with such inert values, so that an icon can neither restyle nor cover
// the page. A <use> stays only when it references an element of the icon that neither is
// nor holds a <use>, which bounds the work of drawing it. <a> is unwrapped: its children
// stay, the link goes. Comments and processing instructions go; a DOCTYPE without an
// internal subset is dropped.
//
// The text is read as UTF-8. Gives empty text for anything that is not one well-formed SVG
// document: parse errors, a root other than `svg` (in the SVG namespace or none), text beside
// the root, a DOCTYPE with an internal subset (entity declarations), nesting deeper than any
// real icon, kept content that is not valid UTF-8, or more than kMaxIconBytes of markup (in
// or out). The output is deterministic, starts with `<svg xmlns="http://www.w3.org/2000/svg"`,
// and sanitising it again gives it back unchanged.
std::string sanitizeIcon(std::string_view svg);

}  // namespace morvek::app
