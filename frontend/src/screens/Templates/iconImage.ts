import { sanitizeIcon } from './sanitizeIcon';

/**
 * The `src` of an `<img>` showing a template's icon: the cleaned drawing as a standalone SVG
 * document in a `data:` address, or "" when there is no usable icon.
 *
 * An icon is shown as an image, never as markup in the page: in an image SVG runs no script,
 * loads nothing, takes no part in hit testing and cannot paint outside its box, whatever its
 * geometry, transforms or overflow say. `colour` becomes the drawing's current colour, so that
 * icons drawn in `currentColor` take on the page's brand colour as they would inline.
 */
export function iconImageSource(markup: string, colour: string): string {
  const clean = sanitizeIcon(markup);
  if (clean === '') return '';
  const holder = document.createElement('div');
  holder.innerHTML = clean;
  const drawing = holder.firstElementChild;
  if (!drawing) return '';
  if (colour !== '') drawing.setAttribute('color', colour);
  // The serialiser writes the SVG namespace declarations an image document needs, which markup
  // parsed as HTML does not carry.
  const standalone = new XMLSerializer().serializeToString(drawing);
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(standalone)}`;
}
