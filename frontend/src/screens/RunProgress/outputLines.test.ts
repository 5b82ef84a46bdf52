import { describe, expect, it } from 'vitest';
import {
  appendLines,
  chunkStart,
  keptLines,
  LINES_PER_CHUNK,
  noOutput,
  outputOf,
  someKeptLine,
  type OutputLines,
} from './outputLines';

const numbered = (from: number, count: number) =>
  Array.from({ length: count }, (_, index) => `line ${from + index}`);

/** `total` numbered lines added in batches of `batch`, keeping at most `limit`. */
function received(total: number, batch: number, limit: number): OutputLines {
  let output = noOutput;
  for (let from = 0; from < total; from += batch) {
    output = appendLines(output, numbered(from, Math.min(batch, total - from)), limit);
  }
  return output;
}

describe('kept output lines', () => {
  // A small limit that is not a whole number of chunks, and batches that end inside a chunk,
  // exactly at its end or span several: the newest lines are kept, in order, whatever the cut.
  it.each([
    [10, 1, 450],
    [450, 7, 450],
    [451, 1, 450],
    [1_000, 199, 450],
    [1_000, 200, 450],
    [1_000, 1_000, 450],
    [5_003, 613, 450],
    [5_003, 61, 400],
  ])('%i lines in batches of %i, keeping %i', (total, batch, limit) => {
    const output = received(total, batch, limit);
    const kept = Math.min(total, limit);
    expect(output.kept).toBe(kept);
    expect(output.earlier).toBe(total - kept);
    expect(keptLines(output)).toEqual(numbered(total - kept, kept));
    // Every chunk is full but the last, and none holds only lines that were let go.
    const sizes = output.chunks.map((chunk) => chunk.length);
    expect(sizes.slice(0, -1).every((size) => size === LINES_PER_CHUNK)).toBe(true);
    expect(output.skipped).toBeLessThan(LINES_PER_CHUNK);
    // A chunk's number among all lines is where its first line was received.
    expect(output.chunks[0][0]).toBe(`line ${chunkStart(output, 0)}`);
  });

  it('copies only the unfilled last chunk when lines arrive, and drops whole chunks', () => {
    const before = received(1_000, 100, 900);
    const after = appendLines(before, numbered(1_000, 150), 900);
    // Chunks 1 to 3 are full and stay the very same arrays; chunk 0 goes (lines 100 to 199
    // were its last kept ones, and 150 more lines leave none of it).
    expect(before.chunks[0][0]).toBe('line 0');
    expect(after.chunks[0]).toBe(before.chunks[1]);
    expect(after.chunks[2]).toBe(before.chunks[3]);
    expect(keptLines(after)).toEqual(numbered(250, 900));
    // Nothing added, nothing changed.
    expect(appendLines(after, [], 900)).toBe(after);
  });

  it('looks only at kept lines', () => {
    const output = outputOf(['offline', ...numbered(0, 300)], 300);
    expect(output.earlier).toBe(1);
    expect(someKeptLine(output, (line) => line === 'offline')).toBe(false);
    expect(someKeptLine(output, (line) => line === 'line 299')).toBe(true);
  });
});
