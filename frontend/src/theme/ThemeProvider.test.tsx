import { act, renderHook } from '@testing-library/react';
import type { ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { deferred } from '../test/fakeBackend';
import { fakeColourScheme } from '../test/colourScheme';
import type { ThemeStore } from './accountThemeStore';
import type { ThemeMode } from './theme';
import { ThemeProvider } from './ThemeProvider';
import { useTheme } from './useTheme';

const root = document.documentElement;

function accountStore(load: Promise<ThemeMode | null> = Promise.resolve(null)) {
  return {
    load: vi.fn(() => load),
    save: vi.fn((mode: ThemeMode) => {
      void mode;
      return Promise.resolve();
    }),
  } satisfies ThemeStore;
}

function renderTheme(remote: ThemeStore = accountStore()) {
  const wrapper = ({ children }: { children: ReactNode }) => (
    <ThemeProvider remote={remote}>{children}</ThemeProvider>
  );
  return renderHook(() => useTheme(), { wrapper });
}

describe('ThemeProvider', () => {
  it.each([
    { stored: 'light', systemDark: true, mode: 'light', resolved: 'light' },
    { stored: 'dark', systemDark: false, mode: 'dark', resolved: 'dark' },
    { stored: 'system', systemDark: true, mode: 'system', resolved: 'dark' },
    { stored: 'blue', systemDark: true, mode: 'system', resolved: 'dark' },
    { stored: 'Dark', systemDark: false, mode: 'system', resolved: 'light' },
    { stored: null, systemDark: false, mode: 'system', resolved: 'light' },
  ])(
    'starts from a stored $stored with a dark system $systemDark as $mode, showing $resolved',
    ({ stored, systemDark, mode, resolved }) => {
      if (stored !== null) localStorage.setItem('morvek.theme', stored);
      fakeColourScheme(systemDark);

      const { result } = renderTheme();

      expect(result.current).toMatchObject({ mode, resolved });
      expect([...root.classList]).toEqual([resolved]);
      expect(root.style.colorScheme).toBe(resolved);
    },
  );

  it('follows the system scheme without reload in "system" mode only', () => {
    const system = fakeColourScheme(false);
    const { result } = renderTheme();

    act(() => system.setDark(true));
    expect(result.current.resolved).toBe('dark');
    expect(root.className).toBe('dark');

    act(() => result.current.setMode('light'));
    act(() => system.setDark(false));
    act(() => system.setDark(true));
    expect(result.current.resolved).toBe('light');
    expect(root.className).toBe('light');
  });

  it('keeps forced themes on a stack and returns to the mode when the last is released', () => {
    localStorage.setItem('morvek.theme', 'light');
    const { result } = renderTheme();
    const shown = () => [result.current.resolved, root.className];

    let releaseDark!: () => void;
    let releaseLight!: () => void;
    act(() => void (releaseDark = result.current._pushForced('dark')));
    expect(shown()).toEqual(['dark', 'dark']);
    act(() => void (releaseLight = result.current._pushForced('light')));
    expect(shown()).toEqual(['light', 'light']);

    act(() => releaseDark());
    expect(shown()).toEqual(['light', 'light']);

    // A choice made while forced is kept but not shown until the force ends.
    act(() => result.current.setMode('dark'));
    expect(shown()).toEqual(['light', 'light']);
    act(() => releaseLight());
    expect(shown()).toEqual(['dark', 'dark']);
    // Releasing twice takes nothing else off the stack.
    act(() => void result.current._pushForced('light'));
    act(() => releaseLight());
    expect(shown()).toEqual(['light', 'light']);
  });

  it('stores a choice locally and on the account, and survives a failing account', async () => {
    const saved: ThemeMode[] = [];
    // Not a spy: a spy handles the rejection itself and would hide a missing catch.
    const remote: ThemeStore = {
      load: () => Promise.resolve(null),
      save: (mode) => {
        saved.push(mode);
        return Promise.reject(new Error('set theme failed (status 500): '));
      },
    };
    const { result } = renderTheme(remote);

    await act(async () => {
      result.current.setMode('dark');
      // A turn of the event loop: an unhandled rejection of the save would be reported now.
      await new Promise((resolve) => setTimeout(resolve, 0));
    });

    expect(result.current.mode).toBe('dark');
    expect(localStorage.getItem('morvek.theme')).toBe('dark');
    expect(saved).toEqual(['dark']);
  });

  it.each([
    { local: 'light', account: 'dark', mode: 'dark', stored: 'dark' },
    { local: 'dark', account: 'system', mode: 'system', stored: 'system' },
    { local: 'dark', account: null, mode: 'dark', stored: 'dark' },
  ] as const)(
    'adopts the account choice $account over the local $local once loaded',
    async ({ local, account, mode, stored }) => {
      localStorage.setItem('morvek.theme', local);
      const load = deferred<ThemeMode | null>();
      const remote = accountStore(load.promise);
      const { result } = renderTheme(remote);
      expect(result.current.mode).toBe(local);

      await act(async () => {
        load.resolve(account);
        await load.promise;
      });

      expect(result.current.mode).toBe(mode);
      expect(localStorage.getItem('morvek.theme')).toBe(stored);
      expect(remote.load).toHaveBeenCalledTimes(1);
      expect(remote.save).not.toHaveBeenCalled();
    },
  );

  it('adopts a valid choice that another page stores, and nothing else', () => {
    const remote = accountStore();
    const { result } = renderTheme(remote);
    const stored = (newValue: string) =>
      act(() => {
        window.dispatchEvent(new StorageEvent('storage', { key: 'morvek.theme', newValue }));
      });

    stored('dark');
    expect(result.current.mode).toBe('dark');
    stored('blue');
    expect(result.current.mode).toBe('dark');
    expect(remote.save).not.toHaveBeenCalled();
  });
});
