/** The longest message sent, in UTF-16 code units (the platform's count). */
export const FEEDBACK_LIMIT = 50_000;

/** A message cut to the limit, marked as cut. The cut counts code units, not characters. */
export function limitFeedback(message: string): string {
  if (message.length <= FEEDBACK_LIMIT) return message;
  return message.slice(0, FEEDBACK_LIMIT) + '\n\n[truncated]';
}
