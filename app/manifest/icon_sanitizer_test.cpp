/*
 * Feeds SVG text to sanitizeIcon and compares the returned string byte for byte with what should
 * be left. Most tests build a table of Case rows, wrap fragments with icon() and sanitized(), and
 * pass each row to expectSanitized, which also sanitises the result again. Two kinds of outcome
 * are kept apart: an icon whose content was all removed comes back as an empty svg root, while
 * text refused as a whole comes back as an empty string. The last test is too large for a
 * written-out expectation, so it reparses the output and walks the tree instead.
 */
#include "manifest/icon_sanitizer.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>

namespace morvek::app {
namespace {

// The `~` delimiter is needed in these raw strings: markup such as `fill="url(#g)"` contains `)"`,
// which would end a raw string that has no delimiter. xlink is not declared here, so a case that
// uses it writes out its own root.
constexpr std::string_view kSvgOpen = R"~(<svg xmlns="http://www.w3.org/2000/svg">)~";

// An icon with `body` inside its root, and what sanitising should give for `kept`.
std::string icon(std::string_view body) {
  // Both views are copied into strings first because std::string has no operator+ that takes a
  // string_view.
  return std::string(kSvgOpen) + std::string(body) + "</svg>";
}
// A root without children is written as `<svg .../>`, so icon("") with its separate closing tag
// would never match. Both forms assume a root with no attributes beyond xmlns; cases whose root
// keeps more, such as a viewBox, spell out the whole expected text.
std::string sanitized(std::string_view kept) {
  return kept.empty() ? R"~(<svg xmlns="http://www.w3.org/2000/svg"/>)~" : icon(kept);
}

// The name is a view and must point at text that outlives the row, which the string literals do.
// Input and expected own their text, since icon() and sanitized() return temporaries.
struct Case {
  std::string_view name;
  std::string input;
  std::string expected;
};

// The second pass runs on the real output, not on the expected text, and demands a fixed point. It
// catches escaping that piles up, such as `&lt;` turning into `&amp;lt;`, and removals that would
// expose something new to remove. EXPECT lets the remaining rows of a table run after a failure,
// and the name tells which row it was.
void expectSanitized(const Case& c) {
  const std::string out = sanitizeIcon(c.input);
  EXPECT_EQ(out, c.expected) << c.name;
  EXPECT_EQ(sanitizeIcon(out), out) << c.name << ": a second pass changed it";
}

TEST(IconSanitizerTest, ActiveContentIsRemoved) {
  // A removed element takes its whole subtree along, except a link: `<a>` is unwrapped and its
  // children move up to its place. Elements are matched by the namespace their prefix is bound to
  // at that point, so `svg:rect` comes out as `rect`, while `svg:g` with svg rebound to `urn:x`
  // goes, and so does an unbound `svg:rect`. No namespace counts as SVG, both for a root without
  // xmlns and for `<g xmlns="">`. Element names are case-sensitive: `<Rect/>` is unknown.
  const Case cases[] = {
      {"script", icon("<script>alert(1)</script><rect width=\"1\"/>"),
       sanitized(R"~(<rect width="1"/>)~")},
      {"prefixed script",
       R"~(<svg:svg xmlns:svg="http://www.w3.org/2000/svg"><svg:script>alert(1)</svg:script>)~"
       R"~(<svg:rect width="1"/></svg:svg>)~",
       sanitized(R"~(<rect width="1"/>)~")},
      {"event handlers in any case",
       R"~(<svg onload="alert(1)"><rect onclick="a" ONLOAD="b" onLoad="c" width="1"/></svg>)~",
       sanitized(R"~(<rect width="1"/>)~")},
      {"foreignObject with HTML",
       icon(R"~(<foreignObject><div xmlns="http://www.w3.org/1999/xhtml">)~"
            R"~(<img src="x" onerror="alert(1)"/></div></foreignObject>)~"),
       sanitized("")},
      {"image, feImage, iframe",
       icon(R"~(<image href="http://evil/x.png"/><image href="#a"/>)~"
            R"~(<filter><feImage href="http://evil/x"/></filter>)~"
            R"~(<iframe src="http://evil/"/>)~"),
       sanitized("")},
      {"animation rewriting href",
       icon(R"~(<a href="#x"><set attributeName="href" to="javascript:alert(1)"/>)~"
            R"~(<animate attributeName="href" values="javascript:alert(1)"/></a>)~"
            R"~(<animateTransform/><animateMotion><mpath href="#p"/></animateMotion>)~"),
       sanitized("")},
      {"javascript link is unwrapped",
       R"~(<svg xmlns:xlink="http://www.w3.org/1999/xlink"><a xlink:href="javascript:alert(1)">)~"
       R"~(<circle r="1"/></a></svg>)~",
       sanitized(R"~(<circle r="1"/>)~")},
      {"unknown elements go with their children",
       icon(R"~(<metadata><rdf:RDF/></metadata><blink><rect/></blink><Rect/>)~"), sanitized("")},
      {"elements of other namespaces",
       icon(R"~(<g xmlns="http://www.w3.org/1999/xhtml"><rect/></g><x:rect xmlns:x="urn:x"/>)~"
            R"~(<svg:rect/><g xmlns=""><circle/></g><rect/>)~"),
       sanitized("<g><circle/></g><rect/>")},
      {"a prefix rebound to another namespace",
       R"~(<svg:svg xmlns:svg="http://www.w3.org/2000/svg"><svg:g xmlns:svg="urn:x">)~"
       R"~(<svg:script/></svg:g><svg:circle/></svg:svg>)~",
       sanitized("<circle/>")},
      {"attributes outside the allow-list",
       icon(R"~(<rect xml:base="http://evil/" x:href="http://evil/" HREF="javascript:a" )~"
            R"~(cursor="url(http://evil/c)" src="http://evil/" target="_top" width="1"/>)~"),
       sanitized(R"~(<rect width="1"/>)~")},
      {"comments and processing instructions",
       icon("<!-- <script>alert(1)</script> --><?xml-stylesheet href=\"http://evil/\"?><g/>"),
       sanitized("<g/>")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

// A reference that leaves the document costs the element its attribute, not its place: `<use
// href="//evil/x.svg#a"/>` becomes `<use/>`. That differs from a fragment that names an unsuitable
// target, where the whole `<use>` goes.
TEST(IconSanitizerTest, HrefKeepsOnlySameDocumentFragments) {
  // White space around a fragment is trimmed in the output, so ` #a ` is written as `#a`. The
  // xlink declaration appears on the root when an xlink:href survives, and is left out when the
  // last one was dropped. The seven rejected references, the empty one included, leave seven bare
  // `<use/>` elements.
  const Case cases[] = {
      {"fragment", icon(R"~(<rect id="a"/><use href="#a"/>)~"),
       sanitized(R"~(<rect id="a"/><use href="#a"/>)~")},
      {"fragment with white space", icon("<rect id=\"a\"/><use href=\" \t#a \"/>"),
       sanitized(R"~(<rect id="a"/><use href="#a"/>)~")},
      {"xlink fragment declares xlink on the root",
       R"~(<svg xmlns:xlink="http://www.w3.org/1999/xlink"><rect id="a"/>)~"
       R"~(<use xlink:href="#a"/></svg>)~",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">)~"
       R"~(<rect id="a"/><use xlink:href="#a"/></svg>)~"},
      {"outside hosts, schemes and paths",
       icon(R"~(<use href="http://evil/x.svg#a"/><use href="//evil/x.svg#a"/>)~"
            R"~(<use href="x.svg#a"/><use href="data:image/svg+xml,&lt;svg/&gt;#a"/>)~"
            R"~(<use href="javascript:alert(1)"/><use href="&#1;javascript:alert(1)"/>)~"
            R"~(<use href=""/>)~"),
       sanitized("<use/><use/><use/><use/><use/><use/><use/>")},
      {"unused xlink declaration is not kept",
       R"~(<svg xmlns:xlink="http://www.w3.org/1999/xlink">)~"
       R"~(<use xlink:href="http://evil/"/></svg>)~",
       sanitized("<use/>")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

TEST(IconSanitizerTest, CssThatLoadsOrRunsIsDropped) {
  // A plain attribute is kept or dropped whole: one outside url in `mask="url(#m) url(x.svg#m)"`
  // costs the fragment beside it too. A style loses single declarations, so
  // `fill:red;x:expression(a)` keeps `fill:red`. Function names match in any case, and accepted
  // values keep their spelling, as `URL( '#g' )` shows. In CSS `\72` is an escape for the letter
  // r, so `u\72l(...)` is a url written so that a plain search for "url" misses it.
  const Case cases[] = {
      {"fragment urls are kept",
       icon(R"~(<rect fill="url(#g)" stroke="URL( '#g' )" style="fill:url(&quot;#g&quot;)"/>)~"),
       sanitized(
           R"~(<rect fill="url(#g)" stroke="URL( '#g' )" style="fill:url(&quot;#g&quot;)"/>)~")},
      {"outside urls in attributes",
       icon(R"~(<rect fill="url(http://x)" stroke="URL(HTTP://x)" mask="url(#m) url(x.svg#m)"/>)~"),
       sanitized("<rect/>")},
      {"style attributes",
       icon(R"~(<rect style="fill:url(javascript:alert(1))"/>)~"
            R"~(<rect style="fill:red;x:expression(a)"/>)~"
            R"~(<rect style="fill:u\72l(http://x)"/><rect style="fill:red"/>)~"),
       sanitized(R"~(<rect/><rect style="fill:red"/><rect/><rect style="fill:red"/>)~")},
      {"CDATA becomes escaped text",
       icon("<text><![CDATA[</text><script>alert(1)</script>]]></text>"),
       sanitized("<text>&lt;/text&gt;&lt;script&gt;alert(1)&lt;/script&gt;</text>")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

// Inlined into the page, an icon's CSS is the page's CSS: it may style the icon's own shapes
// and nothing else.
TEST(IconSanitizerTest, IconsCannotRestyleOrCoverThePage) {
  // Style text is cut into declarations, and those with an allowed property and an acceptable
  // value are written back with the name in lower case, spaces trimmed and empty parts skipped; if
  // none is left, the attribute goes as well. When a semicolon sits in a comment, a string or
  // parentheses, as in `fill:rgb(1,2;position:fixed)`, the whole style is dropped, because
  // sanitiser and browser could disagree on where a declaration ends. The root also loses
  // transform and overflow, which inner elements keep: an inline svg clips to its box by default,
  // so the rect 6000 wide can stay as long as the root does not ask for visible overflow.
  const Case cases[] = {
      {"style elements", icon("<style>body{visibility:hidden}</style><style/><rect/>"),
       sanitized("<rect/>")},
      {"full-page overlay on the root",
       R"~(<svg style="position:fixed;inset:0;z-index:2147483647" class="fixed inset-0 z-50">)~"
       R"~(<rect width="1"/></svg>)~",
       sanitized(R"~(<rect width="1"/>)~")},
      {"the page's classes", icon(R"~(<g class="hidden"><rect class="absolute top-0"/></g>)~"),
       sanitized("<g><rect/></g>")},
      {"layout properties go, presentation stays",
       icon(R"~(<rect style="fill:red;position:absolute;width:100vw;height:100vh;)~"
            R"~(top:0;left:0;margin:-50px;display:none;stroke:blue"/>)~"),
       sanitized(R"~(<rect style="fill:red;display:none;stroke:blue"/>)~")},
      {"names in any case, spaces trimmed",
       icon(R"~(<rect style=" FILL : red ; Position:fixed;; Stroke-Width:2 "/>)~"),
       sanitized(R"~(<rect style="fill:red;stroke-width:2"/>)~")},
      {"text properties",
       icon(R"~(<text style="font-family:Inter, 'Noto Sans';font-size:4px;)~"
            R"~(text-anchor:middle;content:'x';pointer-events:all;cursor:pointer">GO</text>)~"),
       sanitized(R"~(<text style="font-family:Inter, 'Noto Sans';font-size:4px;)~"
                 R"~(text-anchor:middle">GO</text>)~")},
      {"a declaration hidden in a comment or a string",
       icon(R"~(<rect style="fill:red/*;position:fixed*/"/>)~"
            R"~(<rect style="font-family:'a;position:fixed;inset:0'"/>)~"
            R"~(<rect style="fill:rgb(1,2;position:fixed)"/>)~"),
       sanitized("<rect/><rect/><rect/>")},
      {"values that load or run",
       icon(R"~(<rect style="fill:url(http://evil/);stroke:red;)~"
            R"~(color:expression(alert(1));opacity:u\72l(x)"/>)~"),
       sanitized(R"~(<rect style="stroke:red"/>)~")},
      {"property names that are no names",
       icon(R"~(<rect style="-webkit-fill:red;fi ll:red;fill{x}:red;:red;fill:"/>)~"),
       sanitized("<rect/>")},
      {"a root drawing outside its box or moved over the page",
       R"~(<svg viewBox="0 0 24 24" overflow="visible" transform="scale(30)" )~"
       R"~(transform-origin="0 0" style="transform:scale(30);transform-origin:0 0;)~"
       R"~(transform-box:view-box;fill:red"><rect x="-3000" width="6000"/></svg>)~",
       R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" style="fill:red">)~"
       R"~(<rect x="-3000" width="6000"/></svg>)~"},
      {"inner shapes keep their transforms and overflow",
       icon(R"~(<g transform="rotate(45)" style="transform-origin:center">)~"
            R"~(<symbol overflow="visible"/></g>)~"),
       sanitized(R"~(<g transform="rotate(45)" style="transform-origin:center">)~"
                 R"~(<symbol overflow="visible"/></g>)~")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

TEST(IconSanitizerTest, FiltersAreRemoved) {
  // The filter attribute goes even with a fragment such as `url(#f)`, a value that fill would
  // keep, and the filter declaration in a style goes while its neighbours stay. The emptied
  // `<defs/>` remains, since removing a child does not remove its parent.
  const Case cases[] = {
      {"filter elements, primitives and references",
       icon(R"~(<defs><filter id="f" x="-5000%" width="10000%">)~"
            R"~(<feGaussianBlur stdDeviation="1000"/><feTurbulence numOctaves="1000"/>)~"
            R"~(</filter></defs><feFlood/>)~"
            R"~(<rect filter="url(#f)" style="filter:blur(100px);fill:red" width="1"/>)~"),
       sanitized(R"~(<defs/><rect style="fill:red" width="1"/>)~")},
      {"primitives in other shapes",
       icon(R"~(<svg:feDropShadow xmlns:svg="http://www.w3.org/2000/svg"/><FILTER/>)~"),
       sanitized("")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

// Each <use> draws its target once more: a target holding <use> elements multiplies that at
// every level (a few kilobytes can ask for billions of shapes), and one holding the <use>
// that points at it never ends.
TEST(IconSanitizerTest, UseMayOnlyReferenceElementsWithoutUse) {
  std::string laughs = R"~(<path id="l0" d="M0 0h1v1z"/>)~";
  // Each level holds ten references to the one below, so l1 draws 10 paths, l2 draws 100, and l9
  // would draw 10 to the power of 9 from a very short text.
  for (int level = 1; level <= 9; ++level) {
    laughs += "<g id=\"l" + std::to_string(level) + "\">";
    for (int copy = 0; copy < 10; ++copy) {
      laughs += "<use href=\"#l" + std::to_string(level - 1) + "\"/>";
    }
    laughs += "</g>";
  }
  // In l1 the uses stay because l0 is a path without any `<use>`. From l2 upward each reference
  // points at a group that held uses in the input, so all of them go and the groups are left
  // empty. The target is judged by its input content: l2 ends up empty, yet l3's references to it
  // are dropped too.
  std::string laughsKept = R"~(<path id="l0" d="M0 0h1v1z"/><g id="l1">)~";
  for (int copy = 0; copy < 10; ++copy) laughsKept += R"~(<use href="#l0"/>)~";
  laughsKept += "</g>";
  for (int level = 2; level <= 9; ++level)
    laughsKept += "<g id=\"l" + std::to_string(level) + "\"/>";

  // A group of 2,000 shapes drawn again 2,000 times: 20,000 elements may be drawn again in all,
  // so the first ten copies stay.
  std::string shapes = "<g id=\"a\">";
  // The loop stops at 1,999 because the enclosing `<g>` counts as an element as well: 1,999 + 1 =
  // 2,000 for each copy. Ten copies make exactly 20,000, which still fits, and the eleventh would
  // pass it. Changing this count moves the number of copies expected below.
  for (int shape = 0; shape < 1999; ++shape) shapes += "<rect/>";
  shapes += "</g>";
  std::string copies;
  for (int copy = 0; copy < 2000; ++copy) copies += R"~(<use href="#a"/>)~";
  std::string keptCopies;
  for (int copy = 0; copy < 10; ++copy) keptCopies += R"~(<use href="#a"/>)~";
  const std::string fanOut = shapes + copies;
  const std::string fanOutKept = shapes + keptCopies;

  // Here the whole `<use>` is removed when its target is missing or holds or is a `<use>`. With
  // both href and xlink:href present, both must pass: `href="#r"` does not rescue an element whose
  // xlink:href names a group with uses. For an id given twice, one bad holder is enough to refuse
  // it. `#%72` is not percent-decoded to `#r`, so it finds nothing and goes.
  const Case cases[] = {
      {"a shape or a group of shapes",
       icon(R"~(<g id="a"><path d="M0 0"/></g><use href="#a"/><use href=" #a" x="2"/>)~"),
       sanitized(R"~(<g id="a"><path d="M0 0"/></g><use href="#a"/><use href="#a" x="2"/>)~")},
      {"itself", icon(R"~(<use id="u" href="#u"/><rect/>)~"), sanitized("<rect/>")},
      {"an ancestor", icon(R"~(<g id="g"><rect/><use href="#g"/></g>)~"),
       sanitized(R"~(<g id="g"><rect/></g>)~")},
      {"another use", icon(R"~(<rect id="r"/><use id="u" href="#r"/><use href="#u"/>)~"),
       sanitized(R"~(<rect id="r"/><use id="u" href="#r"/>)~")},
      {"a group holding a use, by either reference",
       R"~(<svg xmlns:xlink="http://www.w3.org/1999/xlink"><rect id="r"/>)~"
       R"~(<g id="g"><use href="#r"/></g><use xlink:href="#g"/><use href="#r" xlink:href="#g"/>)~"
       R"~(</svg>)~",
       sanitized(R"~(<rect id="r"/><g id="g"><use href="#r"/></g>)~")},
      {"an id given twice, once to a holder of uses",
       icon(R"~(<rect id="d"/><g id="d"><use href="#x"/></g><use href="#d"/>)~"),
       sanitized(R"~(<rect id="d"/><g id="d"/>)~")},
      {"nothing it can find", icon(R"~(<use href="#nowhere"/><use href="#%72"/><rect id="r"/>)~"),
       sanitized(R"~(<rect id="r"/>)~")},
      {"children of a use go", icon(R"~(<rect id="r"/><use href="#r"><g id="t"/></use>)~"),
       sanitized(R"~(<rect id="r"/><use href="#r"/>)~")},
      {"nine levels of ten copies", icon(laughs), sanitized(laughsKept)},
      {"copies past the icon's budget", icon(fanOut), sanitized(fanOutKept)},
  };
  for (const Case& c : cases) expectSanitized(c);
}

TEST(IconSanitizerTest, MarkupLargerThanTheLimitGivesNothing) {
  // A run of path data filling `size` bytes of icon.
  const auto iconOfSize = [](size_t size) {
    // The padding is the requested size less the wrapper and the path tag, so the result is
    // exactly `size` bytes. A size below that frame would wrap around, as size_t is unsigned.
    const std::string open = R"~(<path d=")~";
    const std::string close = R"~("/>)~";
    const size_t frame = icon("").size() + open.size() + close.size();
    return icon(open + std::string(size - frame, '1') + close);
  };
  // Checks the helper itself. If its arithmetic were off by a byte, the next two lines would no
  // longer test the two sides of the limit.
  EXPECT_EQ(iconOfSize(kMaxIconBytes).size(), kMaxIconBytes);
  EXPECT_FALSE(sanitizeIcon(iconOfSize(kMaxIconBytes)).empty());
  // The limit is inclusive: exactly kMaxIconBytes is accepted, one byte more gives the empty
  // string.
  EXPECT_EQ(sanitizeIcon(iconOfSize(kMaxIconBytes + 1)), "");

  // Escaping can make the output longer than the input; such output is no icon either.
  const std::string angles(kMaxIconBytes / 3, '<');
  // Each `<` in the CDATA is one byte on input and four as `&lt;` on output. With a limit of
  // 3,000, 1,000 brackets would go in well below it and come out as 4,000 bytes, so the refusal
  // here can only come from a check on the output size.
  EXPECT_EQ(sanitizeIcon(icon("<text><![CDATA[" + angles + "]]></text>")), "");
}

TEST(IconSanitizerTest, TextStaysWhereItMeansSomething) {
  // Within `<text>`, white space is kept exactly, even around an unwrapped link, because it shows
  // as gaps between words. In a title, `<b>bold</b>` goes together with its text, which leaves two
  // spaces in a row. The reference `&#13;` is written as a newline: a raw carriage return would be
  // read as a newline on the next pass and break the fixed point. Escaping depends on the place:
  // `>` is escaped in text and left as it is in an attribute value.
  const Case cases[] = {
      {"space between tspans and around links",
       icon("<text>\n <tspan>Hello</tspan> <a href=\"http://x\"><tspan>big</tspan> "
            "world</a><script>x</script>!</text>"),
       sanitized("<text>\n <tspan>Hello</tspan> <tspan>big</tspan> world!</text>")},
      {"text outside text elements", icon("stray<g>text</g>"), sanitized("<g/>")},
      {"title and desc keep only their text",
       icon(
           "<title>A <b>bold</b> name</title><desc>&lt;img src=x onerror=alert(1)&gt;&#13;</desc>"),
       sanitized("<title>A  name</title><desc>&lt;img src=x onerror=alert(1)&gt;\n</desc>")},
      {"attribute values stay escaped", icon(R"~(<rect aria-label="&quot;&gt;&lt;script&gt;"/>)~"),
       sanitized(R"~(<rect aria-label="&quot;>&lt;script>"/>)~")},
      {"a repeated attribute keeps the first", icon(R"~(<rect fill="red" fill="blue"/>)~"),
       sanitized(R"~(<rect fill="red"/>)~")},
      {"XML declaration and plain DOCTYPE",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG "
       "1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" +
           icon("<g/>") + "\n",
       sanitized("<g/>")},
  };
  for (const Case& c : cases) expectSanitized(c);
}

// All opening tags come first, then as many closing tags, which is well formed because every level
// has the same name: depth 3 with "g" gives `<g><g><g></g></g></g>`. Depth 0 gives an empty
// string.
std::string nested(std::string_view element, int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += "<" + std::string(element) + ">";
  for (int i = 0; i < depth; ++i) out += "</" + std::string(element) + ">";
  return out;
}

TEST(IconSanitizerTest, TextThatIsNotAnSvgDocumentGivesNothing) {
  // Every entity from lol2 on repeats the previous one ten times, so lol9 would expand to 10 to
  // the power of 8 copies of "lol", or 300 million characters, if a parser resolved it.
  const std::string billion_laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n <!ENTITY lol \"lol\">\n"
      " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
      " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
      " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
      " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
      " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
      " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
      " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
      " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
      "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\"><text>&lol9;</text></svg>";
  // These rows expect the empty string, not an empty svg root: the input is refused as a whole
  // rather than cleaned. A missing namespace is accepted elsewhere, but a root bound to a foreign
  // one or carrying an unbound prefix is refused. Byte 0xC0 never occurs in valid UTF-8. The
  // nested groups are allowed elements in a well-formed document, so depth alone is what refuses
  // them.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain text", "just an icon", ""},
      {"JSON", R"~({"svg": "<svg/>"})~", ""},
      {"HTML root", "<html><body><svg/></body></html>", ""},
      {"HTML text", "<!DOCTYPE html><svg><rect></svg>", ""},
      {"unclosed", "<svg><g></svg>", ""},
      {"two roots", "<svg/><svg/>", ""},
      {"text beside the root", "x<svg/>", ""},
      {"root in another namespace", R"~(<svg xmlns="http://www.w3.org/1999/xhtml"/>)~", ""},
      {"root with an unbound prefix", "<x:svg/>", ""},
      {"entity declarations", billion_laughs, ""},
      {"external entity",
       "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><svg>&x;</svg>", ""},
      {"DOCTYPE after the root", "<svg/><!DOCTYPE svg>", ""},
      {"invalid UTF-8", "<svg><text>\xC0\xBC</text></svg>", ""},
      {"lone surrogate reference", "<svg><text>&#xD800;</text></svg>", ""},
      {"nesting no icon needs", icon(nested("g", 1'000)), ""},
  };
  // Compares directly without a second pass, as sanitising the empty result would just repeat the
  // first row.
  for (const Case& c : cases) EXPECT_EQ(sanitizeIcon(c.input), c.expected) << c.name;

  // Undeclared entities are not expanded either; they stay visible text.
  EXPECT_EQ(sanitizeIcon(icon("<text>&lol9;</text>")), sanitized("<text>&amp;lol9;</text>"));
}

TEST(IconSanitizerTest, RealisticIconKeepsItsDrawing) {
  // What a drawing program exports, less its editor metadata.
  const std::string input = R"~(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with a vector editor -->
<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
     xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
     width="48" height="48" viewBox="0 0 48 48" version="1.1" id="svg8">
  <sodipodi:namedview id="base" pagecolor="#ffffff"/>
  <title id="title1">Rocket</title>
  <defs id="defs2">
    <linearGradient id="grad" x1="0" y1="0" x2="0" y2="1" gradientUnits="objectBoundingBox">
      <stop offset="0" stop-color="#ff7a00"/>
      <stop offset="1" style="stop-color:#ffd000;stop-opacity:1"/>
    </linearGradient>
    <radialGradient id="glow" xlink:href="#grad" cx="24" cy="24" r="20"
                    gradientUnits="userSpaceOnUse"/>
    <clipPath id="clip"><circle cx="24" cy="24" r="22"/></clipPath>
    <filter id="shadow" x="-10%" y="-10%" width="120%" height="120%">
      <feGaussianBlur in="SourceAlpha" stdDeviation="1.5" result="blur"/>
      <feOffset dx="0" dy="1" result="offset"/>
      <feMerge><feMergeNode in="offset"/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
    <path id="flame" d="M24 36 l-3 8 h6 z"/>
  </defs>
  <g id="layer1" clip-path="url(#clip)" filter="url(#shadow)" transform="translate(0,0)">
    <circle cx="24" cy="24" r="22" fill="url(#glow)" fill-opacity="0.3"/>
    <path class="body" d="M24 4c6 6 8 14 8 22H16c0-8 2-16 8-22z" fill="url(#grad)" stroke="#333"
          stroke-width="1.5" stroke-linejoin="round"/>
    <use xlink:href="#flame" fill="#ff4500"/>
    <text x="24" y="46" font-family="Inter, sans-serif" font-size="4" text-anchor="middle">GO</text>
  </g>
</svg>
)~";
  // Apart from the removed editor elements, their namespace declaration, the comment, the class
  // and the filter with its reference, the drawing stays in its original order. White space
  // between elements outside text is dropped, and line breaks between attributes become single
  // spaces. The gradient's `xlink:href="#grad"` and the `<use>` of the flame path both survive,
  // which is why the root still declares xlink.
  const std::string expected =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
      R"~(width="48" height="48" viewBox="0 0 48 48" version="1.1" id="svg8">)~"
      R"~(<title id="title1">Rocket</title>)~"
      R"~(<defs id="defs2">)~"
      R"~(<linearGradient id="grad" x1="0" y1="0" x2="0" y2="1" )~"
      R"~(gradientUnits="objectBoundingBox">)~"
      R"~(<stop offset="0" stop-color="#ff7a00"/>)~"
      R"~(<stop offset="1" style="stop-color:#ffd000;stop-opacity:1"/>)~"
      R"~(</linearGradient>)~"
      R"~(<radialGradient id="glow" xlink:href="#grad" cx="24" cy="24" r="20" )~"
      R"~(gradientUnits="userSpaceOnUse"/>)~"
      R"~(<clipPath id="clip"><circle cx="24" cy="24" r="22"/></clipPath>)~"
      R"~(<path id="flame" d="M24 36 l-3 8 h6 z"/>)~"
      R"~(</defs>)~"
      R"~(<g id="layer1" clip-path="url(#clip)" transform="translate(0,0)">)~"
      R"~(<circle cx="24" cy="24" r="22" fill="url(#glow)" fill-opacity="0.3"/>)~"
      R"~(<path d="M24 4c6 6 8 14 8 22H16c0-8 2-16 8-22z" fill="url(#grad)" )~"
      R"~(stroke="#333" stroke-width="1.5" stroke-linejoin="round"/>)~"
      R"~(<use xlink:href="#flame" fill="#ff4500"/>)~"
      R"~(<text x="24" y="46" font-family="Inter, sans-serif" font-size="4" )~"
      R"~(text-anchor="middle">GO</text>)~"
      R"~(</g></svg>)~";
  expectSanitized({"realistic icon", input, expected});
}

// Every element and attribute of `node`'s subtree, checked against what must never appear.
void expectNothingActive(pugi::xml_node node) {
  // Looks at the children and not at `node` itself, so calling it with the document covers the
  // root element as well.
  for (pugi::xml_node element : node.children()) {
    if (element.type() != pugi::node_element) continue;
    // Views make the EXPECT_NE lines compare text. Two plain char pointers would be compared by
    // address, and the check would pass whatever the name was.
    const std::string_view name = element.name();
    EXPECT_NE(name, "script");
    EXPECT_NE(name, "image");
    EXPECT_NE(name, "style");
    for (pugi::xml_attribute attribute : element.attributes()) {
      const std::string_view attribute_name = attribute.name();
      EXPECT_FALSE(attribute_name.starts_with("on")) << attribute_name;
      EXPECT_NE(attribute_name, "class");
      // The suffix covers both href and xlink:href. pugixml returns an empty value as a terminated
      // string, so `[0]` can be read then too, and an empty reference fails the check.
      if (attribute_name.ends_with("href")) {
        EXPECT_EQ(attribute.value()[0], '#') << attribute.value();
      }
    }
    expectNothingActive(element);
  }
}

TEST(IconSanitizerTest, IconsUpToTheLimitAreHandled) {
  // Paths up to the size limit with an occasional hostile element.
  std::string body;
  // One round adds fewer than 400 bytes, even with the extra elements, so the loop ends close to
  // the limit without passing it. Measuring icon(body) counts the wrapper as well.
  for (int i = 0; icon(body).size() < kMaxIconBytes - 400; ++i) {
    body += R"~(<path id="p)~" + std::to_string(i) +
            R"~(" d="M10 10 C 20 20, 40 20, 50 10 S 80 0, 90 10 L 100 100 Z" fill="url(#g)"/>)~";
    // Round 0 also qualifies, so the unwanted elements stand at the start and then after every
    // hundredth path.
    if (i % 100 == 0) body += R"~(<script>alert(1)</script><use href="http://evil/#a"/>)~";
  }
  const std::string out = sanitizeIcon(icon(body));
  // Has to stop the test on failure: an empty output contains neither "<script" nor "evil", so the
  // next two checks would pass without proving anything.
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.find("<script"), std::string::npos);
  EXPECT_EQ(out.find("evil"), std::string::npos);
  // Shows that ordinary paths in the middle survive. This needs a limit with room for at least
  // 1,235 paths, somewhat over 110,000 bytes.
  EXPECT_NE(out.find(R"~(<path id="p1234" )~"), std::string::npos);

  pugi::xml_document reparsed;
  // Text searches can't tell markup from content, so the output is parsed again and inspected as a
  // tree. A failed load must end the test here, since walking an empty document would find nothing
  // to object to.
  ASSERT_TRUE(reparsed.load_string(out.c_str()));
  expectNothingActive(reparsed);
}

}  // namespace
}  // namespace morvek::app
