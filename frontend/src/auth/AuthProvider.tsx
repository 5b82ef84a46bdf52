import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { errorMessage } from '../backend';
import { useBackend } from '../hooks/useBackend';
import { useBackendEvent } from '../hooks/useBackendEvent';
import { invokeOn } from '../operations';
import type { AuthStatus, Membership, UserContext } from '../records';
import { AuthContext, type AuthContextValue } from './authContext';
import { findCurrentOrg } from './currentOrg';

interface AuthState {
  isAuthenticated: boolean;
  user: UserContext | null;
  isLoading: boolean;
  error: string | null;
  memberships: Membership[];
  switchingOrg: boolean;
}

const initialState: AuthState = {
  isAuthenticated: false,
  user: null,
  isLoading: true,
  error: null,
  memberships: [],
  switchingOrg: false,
};

/**
 * The signed-in state as the back-end reports it. It is asked once on mount and again whenever
 * the back-end announces "auth:changed" (sign-in, sign-out, organisation switch); the account
 * actions only start those changes and never set the signed-in state themselves. The first
 * answer may have been asked for before the page rendered (`firstStatus`): the page then does
 * not wait for its first render before the back-end starts on it.
 */
export function AuthProvider({
  children,
  firstStatus,
}: {
  children: ReactNode;
  firstStatus?: Promise<AuthStatus>;
}) {
  const connection = useBackend();
  const [state, setState] = useState<AuthState>(initialState);
  const unusedFirstStatus = useRef(firstStatus);

  // Replies are not sequenced: when refreshes overlap, the later reply wins.
  const refresh = useCallback(async () => {
    let status;
    try {
      const asked = unusedFirstStatus.current;
      unusedFirstStatus.current = undefined;
      status = await (asked ?? invokeOn(connection, 'GetAuthStatus'));
    } catch (reason) {
      // Shown as signed out, but a failing check must not look like a working one.
      console.error(`sign-in check failed: ${errorMessage(reason)}`);
      setState((previous) => ({
        ...previous,
        isAuthenticated: false,
        user: null,
        isLoading: false,
        error: null,
        memberships: [],
      }));
      return;
    }
    const signedIn = status.isAuthenticated;
    setState((previous) => ({
      ...previous,
      isAuthenticated: signedIn,
      user: status.user ?? null,
      isLoading: false,
      error: null,
      memberships: signedIn ? previous.memberships : [],
    }));
    if (!signedIn) return;
    try {
      const context = await invokeOn(connection, 'GetPortalContext');
      setState((previous) => ({ ...previous, memberships: context.memberships }));
    } catch {
      // The memberships loaded before stay; the switcher waits for a later refresh.
    }
  }, [connection]);

  useEffect(() => {
    void refresh();
  }, [refresh]);
  useBackendEvent('auth:changed', () => void refresh());

  const login = useCallback(
    async (operation: 'LoginWithGoogle' | 'LoginWithMicrosoft') => {
      setState((previous) => ({ ...previous, error: null, isLoading: true }));
      try {
        // Answers once the browser sign-in has ended; success arrives as "auth:changed".
        await invokeOn(connection, operation);
      } catch (reason) {
        setState((previous) => ({ ...previous, isLoading: false, error: errorMessage(reason) }));
      }
    },
    [connection],
  );
  const loginWithGoogle = useCallback(() => login('LoginWithGoogle'), [login]);
  const loginWithMicrosoft = useCallback(() => login('LoginWithMicrosoft'), [login]);

  const logout = useCallback(async () => {
    try {
      await invokeOn(connection, 'Logout');
    } catch (reason) {
      setState((previous) => ({ ...previous, error: errorMessage(reason) }));
    }
  }, [connection]);

  // A ref as well as state: two clicks in one frame must not start two switches.
  const switching = useRef(false);
  const currentOrgId = state.user?.organization_id;
  const switchOrg = useCallback(
    async (organizationId: string) => {
      if (switching.current || organizationId === currentOrgId) return;
      switching.current = true;
      setState((previous) => ({ ...previous, switchingOrg: true }));
      try {
        await invokeOn(connection, 'SwitchOrg', organizationId);
      } catch (reason) {
        setState((previous) => ({ ...previous, error: errorMessage(reason) }));
      } finally {
        switching.current = false;
        setState((previous) => ({ ...previous, switchingOrg: false }));
      }
    },
    [connection, currentOrgId],
  );

  const value = useMemo<AuthContextValue>(
    () => ({
      ...state,
      currentOrg: findCurrentOrg(state.user, state.memberships),
      loginWithGoogle,
      loginWithMicrosoft,
      logout,
      switchOrg,
    }),
    [state, loginWithGoogle, loginWithMicrosoft, logout, switchOrg],
  );
  return <AuthContext value={value}>{children}</AuthContext>;
}
