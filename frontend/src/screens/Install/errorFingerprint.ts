import { linesStartingWith } from '../RunProgress/outputLines';
import type { StepRowData } from '../RunProgress/stepRows';

// A failed run's fingerprint names the steps that failed and the errors they reported, so that
// the same failure seen again (counted by the back-end) can offer an error report.

/** The failed rows in order, each as its id, ":" and its "ERROR:" lines joined by "|". */
export function fingerprintText(rows: readonly StepRowData[]): string {
  return rows
    .filter((row) => row.status === 'failed')
    .map((row) => row.id + ':' + linesStartingWith(row.output, 'ERROR:').join('|'))
    .join(';;');
}

/** h = h × 31 + unit over the UTF-16 code units, in signed 32-bit arithmetic, written in base 36. */
export function hashText(text: string): string {
  let hash = 0;
  for (let index = 0; index < text.length; index++) {
    hash = (Math.imul(hash, 31) + text.charCodeAt(index)) | 0;
  }
  return hash.toString(36);
}

export function errorFingerprint(rows: readonly StepRowData[]): string {
  return hashText(fingerprintText(rows));
}
