#pragma once

#include <string>
#include <string_view>

namespace morvek::app {

// Makes icon SVG text from an outside host safe to insert into the page as markup.
//
// The text is parsed as XML and rebuilt from allow-lists: SVG elements that draw or define
// paint (no script, foreignObject, image, feImage, animation, iframe...) and their geometry,
// presentation and reference attributes. Event handlers are never kept, `href` and
// `xlink:href` only as same-document fragments ("#id"), and CSS (style attributes, <style>
// text, any attribute value) only when it cannot load anything: a value holding a backslash,
// "@import", "expression", "javascript:", a URL-taking image function or a url() other than
// url(#id) is dropped whole. <a> is unwrapped: its children stay, the link goes. Comments and
// processing instructions go; a DOCTYPE without an internal subset is dropped.
//
// The text is read as UTF-8. Gives empty text for anything that is not one well-formed SVG
// document: parse errors, a root other than `svg` (in the SVG namespace or none), text beside
// the root, a DOCTYPE with an internal subset (entity declarations), nesting deeper than any
// real icon, or kept content that is not valid UTF-8. The output is deterministic, starts
// with `<svg xmlns="http://www.w3.org/2000/svg"`, and sanitising it again gives it back
// unchanged.
std::string sanitizeIcon(std::string_view svg);

}  // namespace morvek::app
