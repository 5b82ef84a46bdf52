import { RotateCw } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { GetAuthStatus } from './api';
import { errorMessage } from './backend';
import { LogoMark } from './components/LogoMark';
import { Avatar } from './components/ui/avatar';
import { Button } from './components/ui/button';
import { SectionCard } from './components/ui/section-card';
import type { AuthStatus } from './records';

type SignInCheck =
  | { state: 'loading' }
  | { state: 'answered'; status: AuthStatus }
  | { state: 'failed'; message: string };

/** Shown until the back-end has answered the first sign-in check. */
export function LoadingScreen() {
  return (
    <div className="flex min-h-screen items-center justify-center bg-bg text-fg-muted">
      Loading…
    </div>
  );
}

export function App() {
  const [check, setCheck] = useState<SignInCheck>({ state: 'loading' });
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    let current = true;
    GetAuthStatus().then(
      (status) => {
        if (current) setCheck({ state: 'answered', status });
      },
      (reason: unknown) => {
        if (current) setCheck({ state: 'failed', message: errorMessage(reason) });
      },
    );
    return () => {
      current = false;
    };
  }, [attempt]);

  const retry = useCallback(() => setAttempt((n) => n + 1), []);

  if (check.state === 'loading') return <LoadingScreen />;

  return (
    <main className="flex min-h-screen items-center justify-center bg-bg p-6">
      <SectionCard className="flex w-full max-w-sm flex-col items-center gap-4 text-center">
        <LogoMark className="h-10 text-brand" />
        <h1 className="text-lg font-semibold">Morvek</h1>
        {check.state === 'answered' ? (
          <SignInSummary status={check.status} />
        ) : (
          <>
            <p className="text-sm text-fg-muted">The back-end could not report the sign-in.</p>
            <p
              role="alert"
              className="w-full rounded-lg bg-danger-soft px-3 py-2 text-sm break-words text-danger"
            >
              {check.message}
            </p>
            <Button variant="outline" size="sm" onClick={retry}>
              <RotateCw aria-hidden="true" />
              Try again
            </Button>
          </>
        )}
      </SectionCard>
    </main>
  );
}

function SignInSummary({ status }: { status: AuthStatus }) {
  const user = status.isAuthenticated ? status.user : undefined;
  if (!status.isAuthenticated) return <p className="text-sm text-fg-muted">Not signed in.</p>;
  return (
    <div className="flex items-center gap-3 text-left">
      {user && <Avatar name={user.name} email={user.email} />}
      <div className="min-w-0">
        <p className="text-sm font-semibold">Signed in</p>
        {user && <p className="truncate text-xs text-fg-muted">{user.name || user.email}</p>}
      </div>
    </div>
  );
}
