import { useMemo } from 'react';
import { AuthProvider } from './auth/AuthProvider';
import type { Backend } from './backend';
import { ErrorBoundary } from './components/ErrorBoundary';
import { BackendContext } from './hooks/useBackend';
import { AppGate } from './screens/Gate/AppGate';
import { createAccountThemeStore } from './theme/accountThemeStore';
import { ThemeProvider } from './theme/ThemeProvider';

/** The page: every screen stands on the theme and the signed-in state. */
export function App({ connection }: { connection: Backend }) {
  const accountTheme = useMemo(() => createAccountThemeStore(connection), [connection]);
  return (
    <ErrorBoundary>
      <BackendContext value={connection}>
        <ThemeProvider remote={accountTheme}>
          <AuthProvider>
            <AppGate />
          </AuthProvider>
        </ThemeProvider>
      </BackendContext>
    </ErrorBoundary>
  );
}
