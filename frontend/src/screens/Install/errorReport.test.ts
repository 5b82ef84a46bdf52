import { describe, expect, it } from 'vitest';
import { limitFeedback } from '../Feedback/limitFeedback';
import { outputOf, SHOWN_LINES_LIMIT } from '../RunProgress/outputLines';
import type { StepRowData } from '../RunProgress/stepRows';
import { composeErrorReport, stepLogs } from './errorReport';

const row = (name: string, status: StepRowData['status'], lines: string[]): StepRowData => ({
  id: name,
  name,
  status,
  output: outputOf(lines),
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

  it('quotes every line of a step, also those its panel no longer shows', () => {
    const lines = Array.from({ length: SHOWN_LINES_LIMIT + 1_001 }, (_, index) => `line ${index}`);
    const logs = stepLogs([row('build', 'failed', lines)]).split('\n');
    expect(logs.slice(0, 4)).toEqual(['--- Step Logs ---', '', 'Step: build (FAILED)', '> line 0']);
    expect(logs).toHaveLength(3 + lines.length);
    expect(logs.at(-1)).toBe(`> line ${lines.length - 1}`);
  });

  // A long step's quoted lines stop once past the limit: the report is the same as one made of
  // them all and then cut, wherever the long output stands and whatever comes before it.
  const numbered = (count: number) =>
    Array.from({ length: count }, (_, index) => `output line number ${index}`);
  it.each([
    ['a long step', '', [row('build', 'failed', numbered(5_000))]],
    [
      'a long step after a short one',
      'It broke.',
      [...failedBuild, row('test', 'failed', numbered(5_000))],
    ],
    ['a step just over the limit', 'x'.repeat(49_000), [row('build', 'failed', numbered(40))]],
    [
      'a long step after a long description',
      'x'.repeat(49_990),
      [row('build', 'failed', numbered(5_000))],
    ],
  ])('reports %s as if every line were quoted', (_name, description, rows) => {
    const whole = limitFeedback(
      `${description}${description ? '\n\n' : ''}${stepLogs(rows)}\n\nFull log: ${logFile}`,
    );
    expect(composeErrorReport(description, true, rows, logFile)).toBe(whole);
  });

  const logFile = '/home/ada/.local/state/morvek/runs/app.log';
  const buildLogs = '--- Step Logs ---\n\nStep: build (FAILED)\n> a\n> b';

  it.each([
    ['', true, failedBuild, null, buildLogs],
    ['  It broke.  ', true, failedBuild, null, 'It broke.\n\n' + buildLogs],
    ['  It broke.  ', false, failedBuild, null, 'It broke.'],
    [' ', false, failedBuild, null, ''],
    // The full log's place follows the steps' output, or stands alone when no step failed.
    ['', true, failedBuild, logFile, `${buildLogs}\n\nFull log: ${logFile}`],
    ['It broke.', true, [], logFile, `It broke.\n\nFull log: ${logFile}`],
    ['It broke.', false, failedBuild, logFile, 'It broke.'],
  ])(
    'description %j, logs %s, rows %j, log file %s',
    (description, includeLogs, rows, log, expected) => {
      expect(composeErrorReport(description, includeLogs, rows, log)).toBe(expected);
    },
  );

  it('cuts a report above 50,000 characters and marks the cut', () => {
    const text = composeErrorReport('x'.repeat(60_000), false, []);
    expect(text).toBe('x'.repeat(50_000) + '\n\n[truncated]');
    // The log's place is part of the text that is cut: a report just under the limit keeps it.
    const near = composeErrorReport('x'.repeat(49_900), true, [], logFile);
    expect(near.endsWith(`Full log: ${logFile}`)).toBe(true);
    const over = composeErrorReport('x'.repeat(49_990), true, [], logFile);
    expect(over).toBe('x'.repeat(49_990) + '\n\nFull log' + '\n\n[truncated]');
  });
});
