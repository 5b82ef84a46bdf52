const darkQuery = '(prefers-color-scheme: dark)';

/**
 * Stands in for the system colour scheme (jsdom has no matchMedia): the page's media query
 * matches when the system is dark, and `setDark` notifies the listeners as a browser would.
 */
export function fakeColourScheme(initiallyDark: boolean) {
  let dark = initiallyDark;
  const listeners = new Set<(event: { matches: boolean }) => void>();
  window.matchMedia = (query: string) =>
    ({
      media: query,
      get matches() {
        return dark && query === darkQuery;
      },
      addEventListener: (_type: string, listener: (event: { matches: boolean }) => void) =>
        listeners.add(listener),
      removeEventListener: (_type: string, listener: (event: { matches: boolean }) => void) =>
        listeners.delete(listener),
    }) as unknown as MediaQueryList;
  return {
    setDark(next: boolean) {
      dark = next;
      for (const listener of [...listeners]) listener({ matches: dark });
    },
  };
}
