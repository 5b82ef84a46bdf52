// The name field's rewrite: a folder name never holds white space. Each run of white space
// becomes one "-", and white space typed next to a "-" joins it rather than adding another.

const whiteSpaceRun = /[\s-]*\s[\s-]*/g;

/** The text with each run of white space (and the "-" around it) turned into one "-". */
export function withoutWhiteSpace(text: string): string {
  return text.replace(whiteSpaceRun, '-');
}

/**
 * The rewritten text and where the caret belongs in it: after what stood before the caret,
 * rewritten the same way, so that typing in the middle of a name goes on where it was.
 */
export function rewriteName(text: string, caret: number): { name: string; caret: number } {
  const name = withoutWhiteSpace(text);
  return { name, caret: Math.min(withoutWhiteSpace(text.slice(0, caret)).length, name.length) };
}
