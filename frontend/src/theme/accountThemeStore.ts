import type { Backend } from '../backend';
import { invokeOn } from '../operations';
import { isThemeMode, type ThemeMode } from './theme';

/** Where the theme choice is kept beyond this machine. */
export interface ThemeStore {
  /** The stored mode, or null when there is none or it cannot be had. */
  load(): Promise<ThemeMode | null>;
  save(mode: ThemeMode): Promise<void>;
}

/** The theme preference of the signed-in account, kept by the platform. */
export function createAccountThemeStore(connection: Backend): ThemeStore {
  return {
    async load() {
      try {
        const stored = await invokeOn(connection, 'GetThemePreference');
        return isThemeMode(stored) ? stored : null;
      } catch {
        return null;
      }
    },
    async save(mode) {
      await invokeOn(connection, 'SetThemePreference', mode);
    },
  };
}
