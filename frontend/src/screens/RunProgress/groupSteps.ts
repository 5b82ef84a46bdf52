import type { StepRowData } from './stepRows';

export type StepGroup =
  { kind: 'step'; row: StepRowData } | { kind: 'skipped'; key: string; rows: StepRowData[] };

/** Every row that ran or will run on its own; consecutive skipped rows folded into one group. */
export function groupSteps(rows: readonly StepRowData[]): StepGroup[] {
  const groups: StepGroup[] = [];
  for (const row of rows) {
    const last = groups.at(-1);
    if (row.status !== 'skipped') groups.push({ kind: 'step', row });
    else if (last?.kind === 'skipped') last.rows.push(row);
    else groups.push({ kind: 'skipped', key: row.id, rows: [row] });
  }
  return groups;
}
