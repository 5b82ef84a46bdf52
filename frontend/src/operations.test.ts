import { describe, expect, it } from 'vitest';
import contract from './contract.json';
import { operationTable } from './operations';

describe('the operation table', () => {
  it("agrees with the back-end's contract, operation by operation and in order", () => {
    const backend = contract.operations.map(({ name, args, result }) => ({ name, args, result }));
    const page = Object.entries(operationTable).map(([name, { args, result }]) => ({
      name,
      args: [...args],
      result,
    }));
    expect(page).toEqual(backend);
  });
});
