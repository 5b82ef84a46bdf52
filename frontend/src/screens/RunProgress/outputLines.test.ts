import { describe, expect, it } from 'vitest';
import {
  allLines,
  appendLines,
  chunkLines,
  LINES_PER_CHUNK,
  linesStartingWith,
  noOutput,
  outputOf,
  outputText,
  shownLines,
  someLineIncludes,
  type OutputLines,
} from './outputLines';

const numbered = (from: number, count: number) =>
  Array.from({ length: count }, (_, index) => `line ${from + index}`);

/** The lines added in batches of `batch`. */
function received(lines: readonly string[], batch: number): OutputLines {
  let output = noOutput;
  for (let from = 0; from < lines.length; from += batch) {
    output = appendLines(output, lines.slice(from, from + batch));
  }
  return output;
}

/** The lines a panel shows, read from the chunks as it reads them. */
function shownOf(output: OutputLines, limit: number): string[] {
  const { firstChunk, skipped } = shownLines(output, limit);
  return output.chunks
    .slice(firstChunk)
    .flatMap((chunk, index) => chunkLines(chunk).slice(index === 0 ? skipped : 0));
}

describe('output lines', () => {
  // Batches that end inside a chunk, exactly at its end or span several; a line that holds line
  // breaks of its own (an error's message) in a chunk of its own and at a chunk's edge.
  const withBreaks = numbered(0, 1_000);
  withBreaks[250] = 'ERROR: one\ntwo';
  withBreaks[399] = 'three\r\nfour\n';
  it.each([
    ['10 lines one by one', numbered(0, 10), 1],
    ['a chunk less one, one by one', numbered(0, LINES_PER_CHUNK - 1), 1],
    ['a chunk exactly', numbered(0, LINES_PER_CHUNK), LINES_PER_CHUNK],
    ['a chunk and one', numbered(0, LINES_PER_CHUNK + 1), 7],
    ['1,000 lines by 199', numbered(0, 1_000), 199],
    ['1,000 lines at once', numbered(0, 1_000), 1_000],
    ['5,003 lines by 613', numbered(0, 5_003), 613],
    ['lines with line breaks of their own', withBreaks, 61],
  ])('%s: every line kept, in order', (_name, lines, batch) => {
    const output = received(lines, batch);
    expect(output.total).toBe(lines.length);
    expect(allLines(output)).toEqual(lines);
    expect(outputText(output)).toBe(lines.join('\n'));
    // Every chunk is full but the last.
    const sizes = output.chunks.map((chunk) => chunkLines(chunk).length);
    expect(sizes.slice(0, -1).every((size) => size === LINES_PER_CHUNK)).toBe(true);
  });

  // A limit that is not a whole number of chunks: the panel shows the newest lines, in order,
  // and counts the ones before them, wherever the cut falls.
  it.each([
    [449, 450, 0],
    [450, 450, 0],
    [451, 450, 1],
    [1_000, 450, 550],
    [5_003, 400, 4_603],
  ])('%i lines, showing %i: %i earlier', (total, limit, earlier) => {
    const lines = numbered(0, total);
    const output = received(lines, 97);
    expect(shownLines(output, limit).earlier).toBe(earlier);
    expect(shownOf(output, limit)).toEqual(lines.slice(earlier));
    // Copying still gives them all.
    expect(outputText(output)).toBe(lines.join('\n'));
  });

  it('leaves the lines already kept as they are when more come', () => {
    const before = received(numbered(0, 450), 450);
    const after = appendLines(before, numbered(450, 20));
    expect(allLines(before)).toEqual(numbered(0, 450));
    expect(after.chunks.slice(0, 2)).toEqual(before.chunks.slice(0, 2));
    expect(appendLines(after, [])).toBe(after);
  });

  // Full chunks are searched without taking them apart into lines: a match at a chunk's first
  // line, in its middle, in an unfilled chunk, and text found inside a line but not at its start.
  const searched = numbered(0, 3 * LINES_PER_CHUNK + 5);
  searched[LINES_PER_CHUNK] = 'ERROR: first of a chunk';
  searched[LINES_PER_CHUNK + 50] = 'a line with ERROR: inside it';
  searched[2 * LINES_PER_CHUNK + 7] = 'ERROR: middle';
  searched[3 * LINES_PER_CHUNK + 2] = 'ERROR: unfilled chunk, the internet connection is down';
  it('finds the lines that start with a text, and a text anywhere', () => {
    const output = outputOf(searched);
    expect(linesStartingWith(output, 'ERROR:')).toEqual([
      'ERROR: first of a chunk',
      'ERROR: middle',
      'ERROR: unfilled chunk, the internet connection is down',
    ]);
    expect(linesStartingWith(outputOf(numbered(0, 500)), 'ERROR:')).toEqual([]);
    expect(someLineIncludes(output, 'connection is down')).toBe(true);
    expect(someLineIncludes(output, 'with ERROR: inside')).toBe(true);
    expect(someLineIncludes(output, 'not printed')).toBe(false);
  });
});
