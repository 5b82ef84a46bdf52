import { RotateCw, TriangleAlert } from 'lucide-react';
import { Component, type ErrorInfo, type ReactNode } from 'react';
import { errorMessage } from '../backend';
import { buttonVariants } from './ui/buttonVariants';

interface State {
  failure: unknown;
  failed: boolean;
}

/** Replaces the whole page with a card when any screen fails while rendering. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failure: undefined, failed: false };

  static getDerivedStateFromError(failure: unknown): State {
    return { failure, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error('ErrorBoundary caught:', error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <main className="flex min-h-screen items-center justify-center bg-bg p-6 text-fg">
        <div className="flex w-full max-w-md flex-col items-center gap-4 rounded-xl border border-border bg-surface p-6 text-center">
          <span className="flex size-12 items-center justify-center rounded-full bg-danger-soft text-danger">
            <TriangleAlert className="size-6" aria-hidden="true" />
          </span>
          <h1 className="text-lg font-semibold">Something went wrong</h1>
          <p className="text-sm text-fg-muted">
            An unexpected error occurred and the app needs to reload.
          </p>
          <pre className="max-h-32 w-full overflow-auto rounded-lg border border-border bg-surface-sunken p-3 text-left text-xs break-words whitespace-pre-wrap">
            {errorMessage(this.state.failure)}
          </pre>
          <button
            type="button"
            className={buttonVariants({ className: 'w-full' })}
            onClick={() => window.location.reload()}
          >
            <RotateCw aria-hidden="true" />
            Reload app
          </button>
        </div>
      </main>
    );
  }
}
