import { act, fireEvent, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { AuthStatus } from '../../records';
import { deferred } from '../../test/fakeBackend';
import { portal, signedIn, signedOut } from '../../test/fixtures';
import { renderApp } from '../../test/renderApp';

const providerButtons = () =>
  screen.getAllByRole('button').filter((button) => button.closest('main'));

describe('the sign-in screen', () => {
  it('waits through an attempt with both buttons disabled, then shows its failure', async () => {
    const attempt = deferred<void>();
    const { fake } = renderApp({
      GetAuthStatus: signedOut,
      LoginWithMicrosoft: () => attempt.promise,
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Sign in with Microsoft' }));

    expect(
      providerButtons().map((button) => [button.textContent, button.hasAttribute('disabled')]),
    ).toEqual([
      ['Signing in…', true],
      ['Signing in…', true],
    ]);
    expect(screen.queryByText('Loading…')).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();

    await act(async () => {
      attempt.reject(new Error('sign-in timed out after 5m0s'));
      await attempt.promise.catch(() => undefined);
    });

    expect(screen.getByRole('alert').textContent).toBe('sign-in timed out after 5m0s');
    expect(
      providerButtons().map((button) => [button.textContent, button.hasAttribute('disabled')]),
    ).toEqual([
      ['Sign in with Google', false],
      ['Sign in with Microsoft', false],
    ]);
    expect(fake.callNames()).toContain('LoginWithMicrosoft');
  });

  it('is dark whatever the stored choice, which returns once signed in', async () => {
    localStorage.setItem('morvek.theme', 'light');
    let status: AuthStatus = signedOut;
    const { fake } = renderApp({
      GetAuthStatus: () => status,
      GetThemePreference: 'light',
      GetPortalContext: portal([]),
      LoginWithGoogle: () => undefined,
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Sign in with Google' }));
    expect(document.documentElement.className).toBe('dark');
    expect(localStorage.getItem('morvek.theme')).toBe('light');

    status = signedIn();
    act(() => fake.emit('auth:changed', null));

    expect(await screen.findByRole('navigation', { name: 'Main' })).toBeTruthy();
    expect(document.documentElement.className).toBe('light');
  });
});
