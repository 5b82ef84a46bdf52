import type { Element, Root, RootContent } from 'hast';
import { urlAttributes } from 'html-url-attributes';
import { defaultUrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Processor } from 'unified';
import { flattenDeepNesting, hasTooMuchEmphasis, MAX_TEXT_PIECE, textPieces } from './readmeBounds';

// Turns a template's readme into the HTML syntax tree the card renders. This runs in a worker
// (readme.worker.ts), so that a long or hostile readme never holds the page; what it may cost is
// still bounded (readmeBounds.ts), as the page parses here itself when no worker can start.

/**
 * The address rule for links and images: an address stays when it is relative or uses http,
 * https, irc, ircs, mailto or xmpp; anything else becomes an empty address, which the card
 * then leaves out.
 */
export const readmeUrl = defaultUrlTransform;

/** Parses `*`, `_` and `~` as the characters they are instead of as emphasis markers. */
function remarkWithoutEmphasis(this: Processor) {
  // The parser's extension list, which remark-parse reads; declared by remark-parse's types.
  const data = this.data() as { micromarkExtensions?: object[] };
  (data.micromarkExtensions ??= []).push({ disable: { null: ['attention', 'strikethrough'] } });
}

// Raw HTML is kept as `raw` nodes, which the pass below turns into text: shown, never live.
const rehypeOptions = { allowDangerousHtml: true };
const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype, rehypeOptions);
const processorWithoutEmphasis = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkWithoutEmphasis)
  .use(remarkRehype, rehypeOptions);

/** Applies the address rule to the element's address attributes. */
function applyUrlRule(element: Element) {
  for (const [attribute, elements] of Object.entries(urlAttributes)) {
    if (!Object.hasOwn(element.properties, attribute)) continue;
    if (elements === null || elements.includes(element.tagName)) {
      element.properties[attribute] = readmeUrl(String(element.properties[attribute] || ''));
    }
  }
}

/** A long text as blocks of pieces, which the page lays out only near the view (index.css). */
function inPieces(text: string): Element[] {
  return textPieces(text).map((piece) => ({
    type: 'element',
    tagName: 'span',
    properties: { className: ['readme-piece'] },
    children: [{ type: 'text', value: piece }],
  }));
}

/**
 * Makes raw HTML text, applies the address rule, cuts long texts into pieces and drops source
 * positions (the renderer has no use for them, and they would double what is sent to the
 * page). Iterative: a tree can be deeper than the bounds allow for lists, through nested
 * emphasis and links.
 */
function prepareForPage(tree: Root) {
  const parents: (Root | Element)[] = [tree];
  delete tree.position;
  for (let parent = parents.pop(); parent; parent = parents.pop()) {
    parent.children = parent.children.flatMap((node): RootContent | RootContent[] => {
      const child: RootContent = node.type === 'raw' ? { type: 'text', value: node.value } : node;
      delete child.position;
      if (child.type === 'text' && child.value.length > MAX_TEXT_PIECE)
        return inPieces(child.value);
      if (child.type === 'element') {
        applyUrlRule(child);
        parents.push(child);
      }
      return child;
    });
  }
}

/** The readme as an HTML syntax tree of plain objects, ready to be sent to the page. */
export function parseReadme(markdown: string): Root {
  const chosen = hasTooMuchEmphasis(markdown) ? processorWithoutEmphasis : processor;
  const tree = chosen.runSync(chosen.parse(flattenDeepNesting(markdown)));
  prepareForPage(tree);
  return tree;
}
