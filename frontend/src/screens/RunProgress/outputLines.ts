// A step's output as the page keeps it: every line, for copying and for error reports, and the
// newest of them, up to a fixed number, for its panel. A run can print millions of lines, so
// they are held compactly: in chunks of a fixed number of lines, and a full chunk, which never
// changes again, as one string of its lines joined by line breaks rather than as one string
// per line (a million lines of sixty characters take some 60 MB so, about half as much as one
// string each; measured in bench/live-output.bench.ts).
//
// Adding lines copies only the last, unfilled chunk and the list of chunks, never the lines
// already kept. The output panel draws one block of text per chunk, so a full chunk's block is
// never drawn again either.

/** Lines per chunk, and so per block of text in the output panel. */
export const LINES_PER_CHUNK = 200;

/** The most lines a step's panel shows: the newest ones; earlier ones are only counted there. */
export const SHOWN_LINES_LIMIT = 100_000;

/**
 * A chunk of lines. A full one whose lines hold no line break of their own is the lines joined
 * by "\n"; any other chunk is the list of its lines.
 */
export type Chunk = string | readonly string[];

export interface OutputLines {
  /** Every line received, in order: LINES_PER_CHUNK per chunk, except perhaps the last. */
  readonly chunks: readonly Chunk[];
  /** How many lines were received. */
  readonly total: number;
}

export const noOutput: OutputLines = { chunks: [], total: 0 };

/** A full chunk as it is kept: joined when that can be undone by splitting at line breaks. */
function sealed(lines: readonly string[]): Chunk {
  return lines.some((line) => line.includes('\n')) ? lines : lines.join('\n');
}

/** The lines of a chunk, as a list. */
export function chunkLines(chunk: Chunk): readonly string[] {
  return typeof chunk === 'string' ? chunk.split('\n') : chunk;
}

/** The output with `added` after its lines. */
export function appendLines(output: OutputLines, added: readonly string[]): OutputLines {
  if (added.length === 0) return output;
  const chunks = [...output.chunks];
  // Only the last chunk can be unfilled, and an unfilled chunk is always a list.
  const open = output.total % LINES_PER_CHUNK === 0 ? [] : (chunks.pop() as readonly string[]);
  let taken = Math.min(LINES_PER_CHUNK - open.length, added.length);
  let chunk = [...open, ...added.slice(0, taken)];
  for (;;) {
    if (chunk.length < LINES_PER_CHUNK) {
      chunks.push(chunk);
      break;
    }
    chunks.push(sealed(chunk));
    if (taken === added.length) break;
    chunk = added.slice(taken, taken + LINES_PER_CHUNK);
    taken += chunk.length;
  }
  return { chunks, total: output.total + added.length };
}

/** The output of the given lines, as if they had arrived one by one. */
export function outputOf(lines: readonly string[]): OutputLines {
  return appendLines(noOutput, lines);
}

/** Every line in order, as one list. */
export function allLines(output: OutputLines): string[] {
  return output.chunks.flatMap(chunkLines);
}

/** Every line in order, joined by line breaks: what "Copy output" puts on the clipboard. */
export function outputText(output: OutputLines): string {
  return output.chunks
    .map((chunk) => (typeof chunk === 'string' ? chunk : chunk.join('\n')))
    .join('\n');
}

/** Whether any line contains `text`, which must hold no line break. */
export function someLineIncludes(output: OutputLines, text: string): boolean {
  return output.chunks.some((chunk) =>
    typeof chunk === 'string' ? chunk.includes(text) : chunk.some((line) => line.includes(text)),
  );
}

/** The lines that start with `prefix`, which must hold no line break, in order. */
export function linesStartingWith(output: OutputLines, prefix: string): string[] {
  return output.chunks.flatMap((chunk) => {
    // Most joined chunks hold no such line: they are not split to find that out.
    if (typeof chunk === 'string' && !chunk.startsWith(prefix) && !chunk.includes('\n' + prefix))
      return [];
    return chunkLines(chunk).filter((line) => line.startsWith(prefix));
  });
}

/** The part of the output a panel shows: the newest lines, up to `limit`. */
export interface ShownLines {
  /** How many lines came before the shown ones. */
  readonly earlier: number;
  /** The index of the first chunk shown; chunk indices never change, so they name blocks. */
  readonly firstChunk: number;
  /** How many lines at the start of that chunk are not shown. */
  readonly skipped: number;
}

export function shownLines(output: OutputLines, limit: number = SHOWN_LINES_LIMIT): ShownLines {
  const earlier = Math.max(0, output.total - limit);
  return {
    earlier,
    firstChunk: Math.floor(earlier / LINES_PER_CHUNK),
    skipped: earlier % LINES_PER_CHUNK,
  };
}
