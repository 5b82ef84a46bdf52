import { describe, expect, it } from 'vitest';
import { outputOf } from '../RunProgress/outputLines';
import type { StepRowData } from '../RunProgress/stepRows';
import { errorFingerprint, fingerprintText, hashText } from './errorFingerprint';

const row = (id: string, status: StepRowData['status'], lines: string[]): StepRowData => ({
  id,
  name: id,
  status,
  output: outputOf(lines),
  expanded: false,
});

describe('hashText', () => {
  // Reference values computed independently (the classic 31-multiplier string hash).
  it.each([
    ['abc', '22ci'],
    ['', '0'],
    ['hello', '1n1e4y'],
    ['Hello World', '-e9jc70'],
    ['polygenelubricants', '-zik0zk'], // exactly -2^31
    ['😀', '11zz7'], // two UTF-16 code units
  ])('%j gives %s', (text, expected) => {
    expect(hashText(text)).toBe(expected);
  });
});

describe('errorFingerprint', () => {
  it('names each failed step with its ERROR: lines, and nothing else', () => {
    const rows = [
      row('setup', 'success', ['ERROR: not counted, the step succeeded']),
      row('build', 'failed', ['Running', 'ERROR: exit status 1']),
      row('lint', 'skipped', []),
      row('test', 'failed', ['no error line here']),
    ];

    expect(fingerprintText(rows)).toBe('build:ERROR: exit status 1;;test:');
    expect(errorFingerprint(rows)).toBe('yvfmp1');
  });

  it('joins several error lines of one step with "|"', () => {
    const rows = [row('build', 'failed', ['ERROR: a', 'x', 'ERROR: b'])];
    expect(fingerprintText(rows)).toBe('build:ERROR: a|ERROR: b');
  });
});
