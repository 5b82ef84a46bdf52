import { describe, expect, it } from 'vitest';
import type { ProcessInfo } from '../../records';
import { groupProcesses } from './groupProcesses';

const process = (pid: number, projectDir: string): ProcessInfo => ({
  pid,
  stepName: `step ${pid}`,
  projectDir,
  startedAt: '09:05:03',
});

describe('groupProcesses', () => {
  it('groups by project in order of first appearance, without a project under "Unknown"', () => {
    const groups = groupProcesses([
      process(1, '/dev/shop'),
      process(2, ''),
      process(3, '/dev/blog/'),
      process(4, '/dev/shop'),
      process(5, ''),
    ]);
    expect(
      groups.map(({ key, name, processes }) => [key, name, processes.map((p) => p.pid)]),
    ).toEqual([
      ['/dev/shop', 'shop', [1, 4]],
      ['Unknown', 'Unknown', [2, 5]],
      ['/dev/blog/', '/dev/blog/', [3]],
    ]);
  });
});
