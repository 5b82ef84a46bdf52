import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import type { ThemeStore } from './accountThemeStore';
import {
  applyTheme,
  DARK_SCHEME_QUERY,
  isThemeMode,
  readStoredMode,
  resolveTheme,
  systemIsDark,
  THEME_STORAGE_KEY,
  withoutLast,
  writeStoredMode,
  type ResolvedTheme,
  type ThemeMode,
} from './theme';
import { ThemeContext, type ThemeContextValue } from './themeContext';

function followSystemScheme(onChange: () => void) {
  const query = window.matchMedia(DARK_SCHEME_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

const ignoreSystemScheme = () => () => {};

/**
 * Holds the theme choice, applies it to the page, and keeps it in step with local storage (also
 * when another page changes it) and with the account (`remote`).
 */
export function ThemeProvider({ remote, children }: { remote: ThemeStore; children: ReactNode }) {
  const [mode, setModeState] = useState<ThemeMode>(readStoredMode);
  const [forcedStack, setForcedStack] = useState<readonly ResolvedTheme[]>([]);
  const forced = forcedStack.at(-1);
  // The system scheme matters only for "system", and only then is it listened to.
  const systemDark = useSyncExternalStore(
    mode === 'system' && forced === undefined ? followSystemScheme : ignoreSystemScheme,
    systemIsDark,
  );
  const resolved = forced ?? resolveTheme(mode, systemDark);

  // Before paint, so that a forced theme never flashes the other one.
  useLayoutEffect(() => applyTheme(resolved), [resolved]);

  useEffect(() => {
    const adoptStoredChange = (event: StorageEvent) => {
      if (event.key === THEME_STORAGE_KEY && isThemeMode(event.newValue)) {
        setModeState(event.newValue);
      }
    };
    window.addEventListener('storage', adoptStoredChange);
    return () => window.removeEventListener('storage', adoptStoredChange);
  }, []);

  // The account's choice, asked once, wins over the local one even if the user chose meanwhile.
  const currentMode = useRef(mode);
  useEffect(() => {
    currentMode.current = mode;
  }, [mode]);
  useEffect(() => {
    let mounted = true;
    void remote.load().then((loaded) => {
      if (!mounted || loaded === null || loaded === currentMode.current) return;
      currentMode.current = loaded;
      setModeState(loaded);
      writeStoredMode(loaded);
    });
    return () => {
      mounted = false;
    };
  }, [remote]);

  const setMode = useCallback(
    (next: ThemeMode) => {
      currentMode.current = next;
      setModeState(next);
      writeStoredMode(next);
      remote.save(next).catch(() => {
        // The account keeps its old choice; this machine keeps the new one.
      });
    },
    [remote],
  );

  const pushForced = useCallback((theme: ResolvedTheme) => {
    setForcedStack((stack) => [...stack, theme]);
    let released = false;
    return () => {
      if (released) return;
      released = true;
      setForcedStack((stack) => withoutLast(stack, theme));
    };
  }, []);

  const value = useMemo<ThemeContextValue>(
    () => ({ mode, resolved, setMode, _pushForced: pushForced }),
    [mode, resolved, setMode, pushForced],
  );
  return <ThemeContext value={value}>{children}</ThemeContext>;
}
