import type { ProcessInfo } from '../../records';

export interface ProcessGroup {
  /** The project directory, or "Unknown" for processes without one. */
  key: string;
  /** The directory's last piece, or the whole key when that is empty. */
  name: string;
  processes: ProcessInfo[];
}

/**
 * The processes by project, groups in the order of their first process and processes in list
 * order (the back-end sends them in no particular order).
 */
export function groupProcesses(processes: readonly ProcessInfo[]): ProcessGroup[] {
  const byKey = new Map<string, ProcessInfo[]>();
  for (const process of processes) {
    const key = process.projectDir || 'Unknown';
    const group = byKey.get(key);
    if (group) group.push(process);
    else byKey.set(key, [process]);
  }
  return [...byKey].map(([key, members]) => ({
    key,
    name: key.split('/').at(-1) || key,
    processes: members,
  }));
}
