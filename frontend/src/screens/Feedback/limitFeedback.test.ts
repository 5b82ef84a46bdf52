import { describe, expect, it } from 'vitest';
import { limitFeedback } from './limitFeedback';

const marker = '\n\n[truncated]';

describe('limitFeedback', () => {
  it.each([
    { case: 'a short message', message: 'slow start', sent: 'slow start' },
    { case: 'exactly 50,000 units', message: 'a'.repeat(50_000), sent: 'a'.repeat(50_000) },
    {
      case: '60,000 units',
      message: 'a'.repeat(50_000) + 'b'.repeat(10_000),
      sent: 'a'.repeat(50_000) + marker,
    },
    {
      // An emoji is two units: cut between them, its first half would be unreadable text.
      case: 'a surrogate pair across the limit',
      message: 'a'.repeat(49_999) + '😀' + 'b',
      sent: 'a'.repeat(49_999) + marker,
    },
    {
      case: '25,000 emoji, exactly 50,000 units',
      message: '😀'.repeat(25_000),
      sent: '😀'.repeat(25_000),
    },
  ])('sends $case as expected', ({ message, sent }) => {
    expect(limitFeedback(message)).toBe(sent);
  });
});
