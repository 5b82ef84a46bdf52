import { act, renderHook, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendContext } from '../hooks/useBackend';
import type { AuthStatus } from '../records';
import { deferred, fakeBackend, type Answers } from '../test/fakeBackend';
import { ada, engines, looms, portal, signedIn, signedOut } from '../test/fixtures';
import { AuthProvider } from './AuthProvider';
import { useAuthContext } from './useAuthContext';

function renderAuth(answers: Answers, firstStatus?: Promise<AuthStatus>) {
  const fake = fakeBackend(answers);
  const wrapper = ({ children }: { children: ReactNode }) => (
    <BackendContext value={fake.backend}>
      <AuthProvider firstStatus={firstStatus}>{children}</AuthProvider>
    </BackendContext>
  );
  return { fake, ...renderHook(() => useAuthContext(), { wrapper }) };
}

/** Renders signed in as Ada, with her two organisations loaded. */
async function renderSignedIn(answers: Answers = {}) {
  const rendered = renderAuth({
    GetAuthStatus: signedIn(),
    GetPortalContext: portal([looms, engines]),
    ...answers,
  });
  await waitFor(() => expect(rendered.result.current.currentOrg).toEqual(engines.organization));
  return rendered;
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('AuthProvider', () => {
  it('asks on mount and again on every "auth:changed" while mounted', async () => {
    let status: AuthStatus = signedIn();
    const { result, fake, unmount } = await renderSignedIn({ GetAuthStatus: () => status });
    expect(result.current).toMatchObject({
      isAuthenticated: true,
      user: ada,
      isLoading: false,
      error: null,
      memberships: [looms, engines],
    });

    status = signedOut;
    act(() => fake.emit('auth:changed', null));
    await waitFor(() => expect(result.current.isAuthenticated).toBe(false));
    expect(result.current).toMatchObject({ user: null, memberships: [], currentOrg: null });

    unmount();
    expect(fake.listeners('auth:changed')).toBe(0);
    expect(fake.callNames()).toEqual(['GetAuthStatus', 'GetPortalContext', 'GetAuthStatus']);
  });

  // The page asks for the signed-in state before its first render; that answer is the first.
  it.each([
    ['signed in', () => Promise.resolve(signedIn()), true],
    ['failing', () => Promise.reject(new Error('no store')), false],
  ])(
    'takes the status asked before mounting (%s) instead of asking again',
    async (_, first, ok) => {
      vi.spyOn(console, 'error').mockImplementation(() => undefined);
      const asked = deferred<AuthStatus>();
      const { result, fake } = renderAuth(
        { GetAuthStatus: signedOut, GetPortalContext: portal([looms, engines]) },
        asked.promise,
      );
      expect(result.current.isLoading).toBe(true);
      first().then(asked.resolve, asked.reject);
      await waitFor(() => expect(result.current.isLoading).toBe(false));
      expect(result.current.isAuthenticated).toBe(ok);
      expect(fake.callsOf('GetAuthStatus')).toHaveLength(0);

      // Later changes are asked for as always.
      act(() => fake.emit('auth:changed', null));
      await waitFor(() => expect(fake.callsOf('GetAuthStatus')).toHaveLength(1));
      await waitFor(() => expect(result.current.isAuthenticated).toBe(false));
    },
  );

  it('keeps the memberships it had when the organisations cannot be loaded', async () => {
    let organisations: () => unknown = () => portal([looms, engines]);
    const { result, fake } = await renderSignedIn({
      GetPortalContext: () => organisations() as ReturnType<typeof portal>,
    });

    organisations = () => {
      throw new Error('failed to get portal context (status 502)');
    };
    act(() => fake.emit('auth:changed', null));
    await waitFor(() => expect(fake.callsOf('GetPortalContext')).toHaveLength(2));

    expect(result.current.memberships).toEqual([looms, engines]);
    expect(result.current.error).toBeNull();
  });

  it('treats a failing check as signed out, without an error text but with a console error', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result, fake } = renderAuth({
      GetAuthStatus: () => {
        throw new Error('the dev bridge answered with status 403');
      },
    });

    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current).toMatchObject({ isAuthenticated: false, user: null, error: null });
    expect(logged.mock.calls).toEqual([
      ['sign-in check failed: the dev bridge answered with status 403'],
    ]);
    expect(fake.callNames()).toEqual(['GetAuthStatus']);
  });

  it('switches only to another organisation, one switch at a time', async () => {
    const switched = deferred<void>();
    const { result, fake } = await renderSignedIn({ SwitchOrg: () => switched.promise });

    await act(() => result.current.switchOrg(engines.organization.id));
    expect(fake.callsOf('SwitchOrg')).toEqual([]);

    let first!: Promise<void>;
    act(() => void (first = result.current.switchOrg('org-looms')));
    expect(result.current.switchingOrg).toBe(true);
    await act(() => result.current.switchOrg('org-looms'));
    expect(fake.callsOf('SwitchOrg')).toEqual([{ name: 'SwitchOrg', args: ['org-looms'] }]);

    await act(async () => {
      switched.reject(new Error('switch org failed (status 403): not a member'));
      await first;
    });
    expect(result.current).toMatchObject({
      switchingOrg: false,
      error: 'switch org failed (status 403): not a member',
    });
  });

  it('waits through a sign-in attempt and shows its failure text', async () => {
    const attempt = deferred<void>();
    const { result } = renderAuth({
      GetAuthStatus: signedOut,
      LoginWithGoogle: () => attempt.promise,
    });
    await waitFor(() => expect(result.current.isLoading).toBe(false));

    let pending!: Promise<void>;
    act(() => void (pending = result.current.loginWithGoogle()));
    expect(result.current.isLoading).toBe(true);

    await act(async () => {
      attempt.reject(new Error('sign-in timed out'));
      await pending;
    });
    expect(result.current).toMatchObject({ isLoading: false, error: 'sign-in timed out' });
  });

  it('ends a successful sign-in only with the refresh that "auth:changed" brings', async () => {
    let status: AuthStatus = signedOut;
    const { result, fake } = renderAuth({
      GetAuthStatus: () => status,
      GetPortalContext: portal([]),
      LoginWithMicrosoft: () => undefined,
    });
    await waitFor(() => expect(result.current.isLoading).toBe(false));

    await act(() => result.current.loginWithMicrosoft());
    expect(result.current).toMatchObject({ isLoading: true, isAuthenticated: false });

    status = signedIn();
    act(() => fake.emit('auth:changed', null));
    await waitFor(() => expect(result.current.isAuthenticated).toBe(true));
    expect(result.current).toMatchObject({ isLoading: false, memberships: [], currentOrg: null });
  });
});
