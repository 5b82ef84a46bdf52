// Bounds on what a template's readme may cost the page. A readme comes from the template's
// author; the Markdown renderer recurses once per level of nesting and resolves emphasis in time
// that grows with the square of the number of `*`, `_` and `~` runs, so a hostile or broken
// readme could otherwise overflow the stack or hold the page for seconds.

/** Readmes larger than this (in UTF-8 bytes) are not rendered at all. */
export const MAX_README_BYTES = 256 * 1024;

/** Deeper nesting of lists and quotes than this is flattened to this depth before parsing. */
export const MAX_README_DEPTH = 32;

/**
 * Above this many emphasis delimiter runs the readme is rendered without emphasis and
 * strikethrough: their markers show as typed, and nothing else changes.
 */
export const MAX_EMPHASIS_RUNS = 2000;

export function isTooLarge(markdown: string): boolean {
  // Each UTF-16 unit is at most three UTF-8 bytes: most texts are decided without encoding.
  if (markdown.length * 3 <= MAX_README_BYTES) return false;
  return new TextEncoder().encode(markdown).length > MAX_README_BYTES;
}

/** Container markers at the start of a line: quote markers and list item markers. */
const leadingContainers = /^(?:[ \t]*(?:>|(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)))+/;

/**
 * The readme with every line's nesting cut to MAX_README_DEPTH: indentation beyond that many
 * levels of two columns, and quote or list markers beyond that many at a line's start, are
 * left out. Lines that nest less stay exactly as they are.
 */
export function flattenDeepNesting(markdown: string): string {
  const maxIndent = MAX_README_DEPTH * 2;
  return markdown
    .split('\n')
    .map((line) => {
      let result = line;
      const indent = /^[ \t]*/.exec(result)![0];
      const columns = indent.replace(/\t/g, '    ').length;
      if (columns > maxIndent) result = ' '.repeat(maxIndent) + result.slice(indent.length);
      const containers = leadingContainers.exec(result)?.[0];
      if (containers) {
        const markers = containers.match(/>|[-+*]|\d{1,9}[.)]/g) ?? [];
        if (markers.length > MAX_README_DEPTH) {
          const kept = markers.slice(0, MAX_README_DEPTH).join(' ');
          result = kept + result.slice(containers.length);
        }
      }
      return result;
    })
    .join('\n');
}

/** True when the readme has so many emphasis delimiter runs that resolving them is costly. */
export function hasTooMuchEmphasis(markdown: string): boolean {
  const delimiterRuns = /[*_~]+/g;
  let runs = 0;
  while (delimiterRuns.exec(markdown)) {
    if (++runs > MAX_EMPHASIS_RUNS) return true;
  }
  return false;
}

/**
 * Text longer than this (in UTF-16 units) is drawn in pieces of at most this length. The
 * browser lays out a paragraph in one go, and a quarter megabyte of it holds the page for a
 * good part of a second; a piece that is out of view is not laid out until it comes near.
 */
export const MAX_TEXT_PIECE = 4000;

/**
 * The text cut into pieces of at most MAX_TEXT_PIECE units that together give it back. A cut
 * goes after the last line break in reach, else after the last white space, so that pieces
 * drawn as blocks break lines where the text could break anyway; text with neither in reach is
 * cut where the limit falls.
 */
export function textPieces(text: string): string[] {
  const pieces: string[] = [];
  let start = 0;
  while (text.length - start > MAX_TEXT_PIECE) {
    const reach = text.slice(start, start + MAX_TEXT_PIECE);
    let end = reach.lastIndexOf('\n') + 1;
    if (end === 0) end = reach.search(/\s\S*$/) + 1;
    if (end === 0) end = MAX_TEXT_PIECE;
    pieces.push(reach.slice(0, end));
    start += end;
  }
  pieces.push(text.slice(start));
  return pieces;
}
