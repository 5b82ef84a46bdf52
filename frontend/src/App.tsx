import { useMemo } from 'react';
import { AuthProvider } from './auth/AuthProvider';
import type { Backend } from './backend';
import type { AuthStatus } from './records';
import { ErrorBoundary } from './components/ErrorBoundary';
import { BackendContext } from './hooks/useBackend';
import { AppGate } from './screens/Gate/AppGate';
import { createAccountThemeStore } from './theme/accountThemeStore';
import { ThemeProvider } from './theme/ThemeProvider';

/**
 * The page: every screen stands on the theme and the signed-in state. `firstAuthStatus` is the
 * signed-in state asked for before the first render, if it was.
 */
export function App({
  connection,
  firstAuthStatus,
}: {
  connection: Backend;
  firstAuthStatus?: Promise<AuthStatus>;
}) {
  const accountTheme = useMemo(() => createAccountThemeStore(connection), [connection]);
  return (
    <ErrorBoundary>
      <BackendContext value={connection}>
        <ThemeProvider remote={accountTheme}>
          <AuthProvider firstStatus={firstAuthStatus}>
            <AppGate />
          </AuthProvider>
        </ThemeProvider>
      </BackendContext>
    </ErrorBoundary>
  );
}
