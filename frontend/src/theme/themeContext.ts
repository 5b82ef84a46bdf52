import { createContext } from 'react';
import type { ResolvedTheme, ThemeMode } from './theme';

export interface ThemeContextValue {
  /** The user's choice. */
  mode: ThemeMode;
  /** What is on the page now: the forced theme while one is pushed, else the resolved mode. */
  resolved: ResolvedTheme;
  /** Stores the choice locally and on the account. */
  setMode: (mode: ThemeMode) => void;
  /** Forces a theme until the returned release action is called. */
  _pushForced: (theme: ResolvedTheme) => () => void;
}

export const ThemeContext = createContext<ThemeContextValue | null>(null);
