import { afterEach, describe, expect, it, vi } from 'vitest';
import { inTurn } from './iconQueue';

describe('inTurn', () => {
  afterEach(() => vi.useRealTimers());

  it('runs each job in a task of its own, in order, and never a cancelled one', () => {
    vi.useFakeTimers();
    const done: string[] = [];
    inTurn(() => done.push('first'));
    const cancel = inTurn(() => done.push('cancelled'));
    inTurn(() => done.push('second'));
    cancel();
    expect(done).toEqual([]);

    vi.advanceTimersToNextTimer();
    expect(done).toEqual(['first']);
    vi.advanceTimersToNextTimer();
    expect(done).toEqual(['first', 'second']);

    // A job that comes after the queue ran dry still gets its turn.
    inTurn(() => done.push('later'));
    vi.runAllTimers();
    expect(done).toEqual(['first', 'second', 'later']);
  });
});
