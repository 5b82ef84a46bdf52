// A step's output as the page keeps it: the newest lines, up to a fixed number, and the count
// of the earlier ones it let go. A run can print millions of lines; holding them all would make
// the page's memory grow with the run.
//
// The lines live in chunks of a fixed size. A full chunk never changes again, so adding lines
// copies only the last, unfilled chunk and the list of chunks, never the lines already kept;
// letting old lines go drops whole chunks from the front. The output panel draws one block of
// text per chunk, so a full chunk's block is never drawn again either.

/** Lines per chunk, and so per block of text in the output panel. */
export const LINES_PER_CHUNK = 200;

/** The most lines a step keeps; earlier ones are only counted. */
export const KEPT_LINES_LIMIT = 100_000;

export interface OutputLines {
  /** Chunks in order: every one holds LINES_PER_CHUNK lines, except perhaps the last. */
  readonly chunks: readonly (readonly string[])[];
  /** How many lines at the start of the first chunk are no longer kept. */
  readonly skipped: number;
  /** How many lines were kept. */
  readonly kept: number;
  /** How many lines came before the kept ones and were let go. */
  readonly earlier: number;
}

export const noOutput: OutputLines = { chunks: [], skipped: 0, kept: 0, earlier: 0 };

/** The output with `added` after its lines, keeping at most `limit` of the newest. */
export function appendLines(
  output: OutputLines,
  added: readonly string[],
  limit: number = KEPT_LINES_LIMIT,
): OutputLines {
  if (added.length === 0) return output;
  const chunks = [...output.chunks];
  let taken = 0;
  const last = chunks.at(-1);
  if (last !== undefined && last.length < LINES_PER_CHUNK) {
    taken = Math.min(LINES_PER_CHUNK - last.length, added.length);
    chunks[chunks.length - 1] = [...last, ...added.slice(0, taken)];
  }
  for (; taken < added.length; taken += LINES_PER_CHUNK) {
    chunks.push(added.slice(taken, taken + LINES_PER_CHUNK));
  }

  const received = output.kept + added.length;
  const excess = Math.max(0, received - limit);
  let skipped = output.skipped + excess;
  let dropped = 0;
  while (skipped > 0 && skipped >= chunks[dropped].length) {
    skipped -= chunks[dropped].length;
    dropped += 1;
  }
  return {
    chunks: dropped === 0 ? chunks : chunks.slice(dropped),
    skipped,
    kept: received - excess,
    earlier: output.earlier + excess,
  };
}

/** The output of the given lines, as if they had arrived one by one. */
export function outputOf(lines: readonly string[], limit: number = KEPT_LINES_LIMIT): OutputLines {
  return appendLines(noOutput, lines, limit);
}

/** The kept lines in order, as one list (for copying and reports, not for every new line). */
export function keptLines(output: OutputLines): string[] {
  return output.chunks.flat().slice(output.skipped);
}

/** Whether any kept line satisfies `test`. */
export function someKeptLine(output: OutputLines, test: (line: string) => boolean): boolean {
  return output.chunks.some((chunk, index) =>
    chunk.some((line, position) => (index > 0 || position >= output.skipped) && test(line)),
  );
}

/**
 * The number, among all lines received and counting from 0, of the first line of the chunk at
 * `index`: it stays the same as lines come and go, so it names the chunk's block of text.
 */
export function chunkStart(output: OutputLines, index: number): number {
  return output.earlier - output.skipped + index * LINES_PER_CHUNK;
}
