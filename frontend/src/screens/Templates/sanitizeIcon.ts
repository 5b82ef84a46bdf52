import DOMPurify from 'dompurify';

// Icons come from template authors and are placed into the page as markup. The back-end already
// cleans them; they are cleaned again here because the page is where markup becomes live.

/** A url(...) reference, quoted or not. */
const urlReference = /url\(\s*(['"]?)(.*?)\1\s*\)/gi;

/** True when every url(...) in the value points inside the icon itself ("#id"). */
function onlyLocalUrls(value: string): boolean {
  for (const [, , target] of value.matchAll(urlReference)) {
    if (!target.trim().startsWith('#')) return false;
  }
  return true;
}

/** What the root element may not set, as an attribute or in its style. */
const rootOnlyForbidden = ['overflow', 'transform', 'transform-origin', 'transform-box'];

/**
 * How many elements an icon's <use> elements may draw again, all together. The browser builds
 * every copy on the page's main thread when the image loads: a few hundred shapes used a few
 * thousand times would hold the page for a good part of a second. Uses past the budget go.
 */
export const MAX_ELEMENTS_DRAWN_BY_USES = 2000;

/** Removes the uses that would draw again past the budget, and uses of uses (which multiply). */
function dropCostlyUses(drawing: Element) {
  const targets = new Map<string, Element>();
  for (const element of drawing.querySelectorAll('[id]')) {
    if (!targets.has(element.id)) targets.set(element.id, element);
  }
  const costs = new Map<Element, number>();
  const costOf = (target: Element) => {
    let cost = costs.get(target);
    if (cost === undefined) {
      const drawsUse = target.localName === 'use' || target.querySelector('use') !== null;
      cost = drawsUse ? Infinity : 1 + target.querySelectorAll('*').length;
      costs.set(target, cost);
    }
    return cost;
  };
  let drawnAgain = 0;
  for (const use of drawing.querySelectorAll('use')) {
    const reference = use.getAttribute('href') ?? use.getAttribute('xlink:href') ?? '';
    const target = targets.get(reference.slice(1));
    const cost = target ? costOf(target) : 0;
    if (drawnAgain + cost > MAX_ELEMENTS_DRAWN_BY_USES) use.remove();
    else drawnAgain += cost;
  }
}

let purifier: ReturnType<typeof DOMPurify> | undefined;

function iconPurifier() {
  if (purifier) return purifier;
  purifier = DOMPurify(window);
  // References may only name a fragment of the icon: no external images, fonts or documents.
  purifier.addHook('uponSanitizeAttribute', (_node, attribute) => {
    const name = attribute.attrName.toLowerCase();
    const value = attribute.attrValue;
    if ((name === 'href' || name === 'xlink:href') && !value.trim().startsWith('#')) {
      attribute.keepAttr = false;
    } else if (!onlyLocalUrls(value)) {
      attribute.keepAttr = false;
    }
  });
  return purifier;
}

/**
 * The icon without scripts, event handlers, embedded foreign content, style sheets (which would
 * reach the whole page), references outside itself or uses past their budget; "" when the text
 * is not an SVG drawing.
 */
export function sanitizeIcon(markup: string): string {
  if (markup.trim() === '') return '';
  const fragment = iconPurifier().sanitize(markup, {
    USE_PROFILES: { svg: true, svgFilters: true },
    // Reusing a shape of the icon itself is common; the hook above keeps it inside the icon.
    ADD_TAGS: ['use'],
    FORBID_TAGS: ['style', 'foreignObject'],
    RETURN_DOM_FRAGMENT: true,
  });
  const drawing = fragment?.firstElementChild;
  if (!drawing || drawing.tagName.toLowerCase() !== 'svg') return '';
  // The root may not draw outside its box or move and scale itself over the page; inner
  // shapes keep these, as there they only shape the drawing.
  for (const property of rootOnlyForbidden) {
    drawing.removeAttribute(property);
    (drawing as SVGSVGElement).style.removeProperty(property);
  }
  if (drawing.getAttribute('style') === '') drawing.removeAttribute('style');
  dropCostlyUses(drawing);
  return drawing.outerHTML;
}
