import { use, useLayoutEffect } from 'react';
import type { ResolvedTheme } from './theme';
import { ThemeContext, type ThemeContextValue } from './themeContext';

export function useTheme(): ThemeContextValue {
  const theme = use(ThemeContext);
  if (!theme) throw new Error('useTheme must be used inside <ThemeProvider>');
  return theme;
}

/** Shows `theme` for as long as the calling screen is mounted, whatever the user's choice. */
export function useForcedTheme(theme: ResolvedTheme): void {
  const context = use(ThemeContext);
  if (!context) throw new Error('useForcedTheme must be used inside <ThemeProvider>');
  const { _pushForced: pushForced } = context;
  useLayoutEffect(() => pushForced(theme), [pushForced, theme]);
}
