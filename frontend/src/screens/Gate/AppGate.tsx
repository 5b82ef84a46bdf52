import { lazy, Suspense, useState } from 'react';
import { useAuthContext } from '../../auth/useAuthContext';
import { SignInScreen } from '../SignIn/SignInScreen';
import { LoadingScreen } from './LoadingScreen';

// The frame is most of the page: a signed-out start loads only the gate and the sign-in screen.
const AppShell = lazy(() => import('../Frame/AppShell'));

/** Chooses between the loading screen, the sign-in screen and the application frame. */
export function AppGate() {
  const { isAuthenticated, isLoading } = useAuthContext();
  // `isLoading` comes back during a sign-in attempt; the loading screen must not.
  const [statusKnown, setStatusKnown] = useState(false);
  if (!statusKnown && !isLoading) setStatusKnown(true);

  if (!statusKnown) return <LoadingScreen />;
  if (!isAuthenticated) return <SignInScreen />;
  return (
    <Suspense fallback={<LoadingScreen />}>
      <AppShell />
    </Suspense>
  );
}
