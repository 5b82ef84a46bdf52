import { FEEDBACK_LIMIT, limitFeedback } from '../Feedback/limitFeedback';
import { chunkLines } from '../RunProgress/outputLines';
import type { StepRowData } from '../RunProgress/stepRows';

/**
 * The output of the failed steps, for an error report; "" when no step failed. Once the text is
 * longer than `atMost` it may end early: a caller that cuts it there loses nothing, and a step
 * of a million lines is not quoted whole only to be cut.
 */
export function stepLogs(rows: readonly StepRowData[], atMost: number = Infinity): string {
  const failed = rows.filter((row) => row.status === 'failed');
  if (failed.length === 0) return '';
  const lines = ['--- Step Logs ---'];
  let length = lines[0].length;
  const add = (line: string) => {
    lines.push(line);
    length += 1 + line.length;
  };
  for (const row of failed) {
    add('');
    add(`Step: ${row.name} (FAILED)`);
    for (const chunk of row.output.chunks) {
      if (length > atMost) break;
      // An entry can span several lines (an error message, say): each of them is quoted.
      for (const entry of chunkLines(chunk)) {
        for (const line of entry.split(/\r\n|\r|\n/)) add('> ' + line);
      }
    }
    if (length > atMost) break;
  }
  return lines.join('\n');
}

/**
 * The logs an error report includes: the failed steps' whole output, and where the run's full
 * log is.
 */
function reportLogs(rows: readonly StepRowData[], logFile: string | null): string {
  // Past the feedback limit the report is cut anyway.
  const logs = stepLogs(rows, FEEDBACK_LIMIT);
  if (logFile === null) return logs;
  const where = `Full log: ${logFile}`;
  return logs === '' ? where : logs + '\n\n' + where;
}

/**
 * The text an error report sends: the trimmed description, then the logs when asked for, cut to
 * the feedback limit.
 */
export function composeErrorReport(
  description: string,
  includeLogs: boolean,
  rows: readonly StepRowData[],
  logFile: string | null = null,
): string {
  let text = description.trim();
  const logs = includeLogs ? reportLogs(rows, logFile) : '';
  if (logs !== '') text = text === '' ? logs : text + '\n\n' + logs;
  return limitFeedback(text);
}
