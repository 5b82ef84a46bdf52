import { describe, expect, it } from 'vitest';
import type { StepRowData } from '../RunProgress/stepRows';
import { composeErrorReport, stepLogs } from './errorReport';

const row = (name: string, status: StepRowData['status'], outputLines: string[]): StepRowData => ({
  id: name,
  name,
  status,
  outputLines,
  expanded: false,
});

const failedBuild = [row('setup', 'success', ['ok']), row('build', 'failed', ['a', 'b'])];

describe('error report text', () => {
  it('lists only failed steps, each after an empty line, every output line quoted', () => {
    expect(stepLogs([...failedBuild, row('test', 'failed', [])])).toBe(
      [
        '--- Step Logs ---',
        '',
        'Step: build (FAILED)',
        '> a',
        '> b',
        '',
        'Step: test (FAILED)',
      ].join('\n'),
    );
    expect(stepLogs([row('setup', 'success', ['ok'])])).toBe('');
  });

  it('quotes every line of an entry that spans several', () => {
    expect(stepLogs([row('build', 'failed', ['ERROR: one\ntwo', 'three\r\nfour'])])).toBe(
      [
        '--- Step Logs ---',
        '',
        'Step: build (FAILED)',
        '> ERROR: one',
        '> two',
        '> three',
        '> four',
      ].join('\n'),
    );
  });

  it.each([
    ['', true, '--- Step Logs ---\n\nStep: build (FAILED)\n> a\n> b'],
    ['  It broke.  ', true, 'It broke.\n\n--- Step Logs ---\n\nStep: build (FAILED)\n> a\n> b'],
    ['  It broke.  ', false, 'It broke.'],
    [' ', false, ''],
  ])('description %j with logs %s', (description, includeLogs, expected) => {
    expect(composeErrorReport(description, includeLogs, failedBuild)).toBe(expected);
  });

  it('cuts a report above 50,000 characters and marks the cut', () => {
    const text = composeErrorReport('x'.repeat(60_000), false, []);
    expect(text).toBe('x'.repeat(50_000) + '\n\n[truncated]');
  });
});
