import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import page from '../index.html?raw';

// The start-up theme script is the inline script of index.html; run its exact text.
const inlineScript = /<script>([\s\S]*?)<\/script>/.exec(page)?.[1] ?? '';
// eslint-disable-next-line @typescript-eslint/no-implied-eval -- the page's own script text
const runStartupScript = new Function(inlineScript) as () => void;

function prefersDark(dark: boolean) {
  window.matchMedia = vi.fn((query: string) => ({
    matches: dark && query === '(prefers-color-scheme: dark)',
  })) as unknown as typeof window.matchMedia;
}

const root = document.documentElement;

beforeEach(() => {
  root.className = 'light dark';
  root.style.colorScheme = '';
  localStorage.clear();
});

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the start-up theme script', () => {
  it.each([
    { stored: 'light', systemDark: true, theme: 'light' },
    { stored: 'dark', systemDark: false, theme: 'dark' },
    { stored: 'system', systemDark: true, theme: 'dark' },
    { stored: 'system', systemDark: false, theme: 'light' },
    { stored: 'blue', systemDark: true, theme: 'dark' },
    { stored: 'blue', systemDark: false, theme: 'light' },
    { stored: null, systemDark: true, theme: 'dark' },
  ])(
    'stored $stored with a dark system $systemDark gives $theme',
    ({ stored, systemDark, theme }) => {
      if (stored !== null) localStorage.setItem('morvek.theme', stored);
      prefersDark(systemDark);

      runStartupScript();

      expect([...root.classList]).toEqual([theme]);
      expect(root.style.colorScheme).toBe(theme);
    },
  );

  it('leaves the page unchanged when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    prefersDark(true);

    expect(runStartupScript).not.toThrow();
    expect(root.className).toBe('light dark');
    expect(root.style.colorScheme).toBe('');
  });
});
