import { describe, expect, it } from 'vitest';
import { fakeBackend } from '../test/fakeBackend';
import { createAccountThemeStore } from './accountThemeStore';

describe('the account theme store', () => {
  it.each([
    { answer: 'dark', loaded: 'dark' },
    { answer: 'system', loaded: 'system' },
    { answer: 'blue', loaded: null },
    { answer: '', loaded: null },
  ])('loads $answer as $loaded', async ({ answer, loaded }) => {
    const store = createAccountThemeStore(fakeBackend({ GetThemePreference: answer }).backend);
    await expect(store.load()).resolves.toBe(loaded);
  });

  it('loads nothing when the account cannot answer, and saves through SetThemePreference', async () => {
    const fake = fakeBackend({ SetThemePreference: () => undefined });
    const store = createAccountThemeStore(fake.backend);

    await expect(store.load()).resolves.toBeNull();
    await store.save('light');
    expect(fake.callsOf('SetThemePreference')).toEqual([
      { name: 'SetThemePreference', args: ['light'] },
    ]);
  });
});
