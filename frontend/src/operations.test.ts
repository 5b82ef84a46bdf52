import { describe, expect, it } from 'vitest';
import { operationTable } from './operations';

// The table the back-end's build writes from the signatures of its operations.
const built = import.meta.glob<{ default: BuiltOperation[] }>('../../build/app/operations.json', {
  eager: true,
});

interface BuiltOperation {
  name: string;
  args: string[];
  result: string;
  rejects: boolean;
}

describe('the operation table', () => {
  it("agrees with the back-end's, operation by operation and in order", () => {
    const files = Object.values(built);
    if (files.length === 0) {
      throw new Error(
        'build/app/operations.json is missing: build the back-end first (scripts/build)',
      );
    }
    const backend = files[0].default.map(({ name, args, result }) => ({ name, args, result }));
    const page = Object.entries(operationTable).map(([name, { args, result }]) => ({
      name,
      args: [...args],
      result,
    }));
    expect(page).toEqual(backend);
  });
});
