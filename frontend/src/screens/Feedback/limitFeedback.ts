/** The longest message sent, in UTF-16 code units (the platform's count). */
export const FEEDBACK_LIMIT = 50_000;

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

/**
 * A message cut to the limit, marked as cut. The cut counts code units, not characters; a
 * character whose two units straddle the limit goes as a whole, since half of one is not text
 * the back-end can read.
 */
export function limitFeedback(message: string): string {
  if (message.length <= FEEDBACK_LIMIT) return message;
  let end = FEEDBACK_LIMIT;
  if (isHighSurrogate(message.charCodeAt(end - 1))) end -= 1;
  return message.slice(0, end) + '\n\n[truncated]';
}
