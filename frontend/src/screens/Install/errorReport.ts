import { limitFeedback } from '../Feedback/limitFeedback';
import type { StepRowData } from '../RunProgress/stepRows';

/** The output of the failed steps, for an error report; "" when no step failed. */
export function stepLogs(rows: readonly StepRowData[]): string {
  const failed = rows.filter((row) => row.status === 'failed');
  if (failed.length === 0) return '';
  const lines = ['--- Step Logs ---'];
  for (const row of failed) {
    lines.push('', `Step: ${row.name} (FAILED)`);
    // An entry can span several lines (an error message, say): each of them is quoted.
    for (const entry of row.outputLines) {
      for (const line of entry.split(/\r\n|\r|\n/)) lines.push('> ' + line);
    }
  }
  return lines.join('\n');
}

/** The text an error report sends: the trimmed description, then the logs when asked for. */
export function composeErrorReport(
  description: string,
  includeLogs: boolean,
  rows: readonly StepRowData[],
): string {
  let text = description.trim();
  const logs = includeLogs ? stepLogs(rows) : '';
  if (logs !== '') text = text === '' ? logs : text + '\n\n' + logs;
  return limitFeedback(text);
}
