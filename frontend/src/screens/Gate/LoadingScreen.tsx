/** Shown until the back-end has answered the first sign-in check. */
export function LoadingScreen() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-bg text-fg-muted">
      Loading…
    </main>
  );
}
