import type { StepEvent, StepStatus, StepSummary } from '../../records';
import { appendLines, noOutput, type OutputLines } from './outputLines';

export type StepRowStatus = 'pending' | StepStatus;

/** One step of a run as the progress view shows it. */
export interface StepRowData {
  id: string;
  name: string;
  status: StepRowStatus;
  /**
   * The newest output lines in arrival order, and the count of earlier ones. A run only ever
   * appends to them: a new run builds new rows, which lets the output panel keep the text of
   * lines it has already shown.
   */
  output: OutputLines;
  expanded: boolean;
  /** The address the step's development server answers on, once it does. */
  serverUrl?: string;
}

export const stepStatuses: ReadonlySet<string> = new Set<StepStatus>([
  'running',
  'success',
  'failed',
  'skipped',
]);

/** Null for an absent or empty text, as the outcome of a run is kept. */
export const nullWhenEmpty = (text: string | undefined): string | null => (text ? text : null);

/** Event types whose `output` is a line of the step named by `step_id`. */
const lineTypes: ReadonlySet<string> = new Set(['stdout', 'stderr', 'debug', 'notice', 'warning']);

/** One pending, collapsed row without output per step of a preview. */
export function pendingRows(steps: readonly Pick<StepSummary, 'id' | 'name'>[]): StepRowData[] {
  return steps.map(({ id, name }) => ({
    id,
    name,
    status: 'pending',
    output: noOutput,
    expanded: false,
  }));
}

/** At the end of a run the failed rows open and every other row closes. */
export function expandFailedRows(rows: readonly StepRowData[]): StepRowData[] {
  return rows.map((row) => {
    const expanded = row.status === 'failed';
    return row.expanded === expanded ? row : { ...row, expanded };
  });
}

/** The development server of the step `stepId` answers at `url`; unknown steps change nothing. */
export function markServerReady(
  rows: readonly StepRowData[],
  stepId: string,
  url: string,
): StepRowData[] {
  const index = rows.findIndex((row) => row.id === stepId);
  if (index === -1 || rows[index].serverUrl === url) return rows as StepRowData[];
  return rows.map((row, at) => (at === index ? { ...row, serverUrl: url } : row));
}

export function toggleRow(rows: readonly StepRowData[], stepId: string): StepRowData[] {
  return rows.map((row) => (row.id === stepId ? { ...row, expanded: !row.expanded } : row));
}

export interface StepCounts {
  completed: number;
  total: number;
  /** 0 to 100; 0 without rows. */
  percent: number;
}

export function countSteps(rows: readonly StepRowData[]): StepCounts {
  const completed = rows.filter(
    (row) => row.status === 'success' || row.status === 'failed' || row.status === 'skipped',
  ).length;
  const total = rows.length;
  return { completed, total, percent: total === 0 ? 0 : (completed / total) * 100 };
}

/**
 * Edits rows while a batch of events is applied: each row is copied at most once per batch and
 * its new lines are added together at the end, however many the batch holds; untouched rows
 * keep their identity.
 */
export class RowEditor {
  private copy: StepRowData[] | null = null;
  private readonly addedLines = new Map<number, string[]>();
  private readonly indexById = new Map<string, number>();

  constructor(private readonly original: readonly StepRowData[]) {
    original.forEach((row, index) => {
      if (!this.indexById.has(row.id)) this.indexById.set(row.id, index);
    });
  }

  get rows(): readonly StepRowData[] {
    return this.copy ?? this.original;
  }

  indexOf(stepId: string): number | undefined {
    return this.indexById.get(stepId);
  }

  setStatus(index: number, status: StepRowStatus): void {
    this.edit(index, { status });
  }

  setExpanded(index: number, expanded: boolean): void {
    if (this.rows[index].expanded !== expanded) this.edit(index, { expanded });
  }

  appendLine(index: number, line: string): void {
    const lines = this.addedLines.get(index);
    if (lines) lines.push(line);
    else this.addedLines.set(index, [line]);
  }

  /** The rows after the edits; the original list when nothing changed. */
  result(): StepRowData[] {
    for (const [index, lines] of this.addedLines) {
      this.edit(index, { output: appendLines(this.rows[index].output, lines) });
    }
    this.addedLines.clear();
    return this.copy ?? (this.original as StepRowData[]);
  }

  private edit(index: number, change: Partial<StepRowData>): void {
    this.copy ??= [...this.original];
    this.copy[index] = { ...this.copy[index], ...change };
  }
}

/** Applies an event addressed to the row at `index`: its new status, its output line or its error. */
export function applyEventToRow(editor: RowEditor, index: number, event: StepEvent): void {
  if (event.type === 'status' && event.status && stepStatuses.has(event.status)) {
    editor.setStatus(index, event.status);
  }
  const output = event.output ?? '';
  if (output !== '' && lineTypes.has(event.type)) editor.appendLine(index, output);
  if (event.type === 'error' && event.error) editor.appendLine(index, 'ERROR: ' + event.error);
}
