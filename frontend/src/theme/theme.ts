// The theme rules shared by the provider: the stored choice, its resolution and how a theme is
// put on the page. The start-up script in index.html follows the same rules before the first
// paint; it cannot import this file, so the two are kept alike by hand.

import type { ThemeMode } from '../records';

export type { ThemeMode };
/** What is on screen: a mode of "system" resolves to one of these. */
export type ResolvedTheme = 'light' | 'dark';

export const THEME_STORAGE_KEY = 'morvek.theme';
export const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

export function isThemeMode(value: unknown): value is ThemeMode {
  return value === 'light' || value === 'dark' || value === 'system';
}

/** A stored value as a mode: anything but the three modes counts as "system". */
export function parseThemeMode(value: string | null): ThemeMode {
  return isThemeMode(value) ? value : 'system';
}

export function readStoredMode(): ThemeMode {
  try {
    return parseThemeMode(window.localStorage.getItem(THEME_STORAGE_KEY));
  } catch {
    return 'system';
  }
}

/** Keeps the choice for the next start; a page without storage simply forgets it. */
export function writeStoredMode(mode: ThemeMode): void {
  try {
    window.localStorage.setItem(THEME_STORAGE_KEY, mode);
  } catch {
    // Storage is unavailable: the choice lasts for this page load only.
  }
}

export function resolveTheme(mode: ThemeMode, systemIsDark: boolean): ResolvedTheme {
  if (mode === 'system') return systemIsDark ? 'dark' : 'light';
  return mode;
}

export function systemIsDark(): boolean {
  return window.matchMedia(DARK_SCHEME_QUERY).matches;
}

export function applyTheme(theme: ResolvedTheme): void {
  const root = document.documentElement;
  root.classList.remove('light', 'dark');
  root.classList.add(theme);
  root.style.colorScheme = theme;
}

/** The forced-theme stack without the last occurrence of `theme`. */
export function withoutLast(stack: readonly ResolvedTheme[], theme: ResolvedTheme) {
  const index = stack.lastIndexOf(theme);
  return index < 0 ? stack : [...stack.slice(0, index), ...stack.slice(index + 1)];
}
