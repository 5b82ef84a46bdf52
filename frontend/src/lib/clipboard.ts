/** Puts text on the system clipboard; rejects where the page may not write to it. */
export function copyText(text: string): Promise<void> {
  if (!navigator.clipboard) return Promise.reject(new Error('the clipboard is not available'));
  return navigator.clipboard.writeText(text);
}
