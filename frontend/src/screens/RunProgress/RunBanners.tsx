import { TriangleExclamationPoint } from 'lucide-react';
import type { ReactNode } from 'react';

/** A warning box with a heading and a line of explanation. */
export function WarningBanner({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div role="status" className="flex gap-3 rounded-lg border border-warn/40 bg-warn-soft p-3">
      <TriangleExclamationPoint className="mt-0.5 size-4 shrink-0 text-warn" aria-hidden="true" />
      <div className="min-w-0 text-sm">
        <p className="font-semibold text-fg">{title}</p>
        <p className="mt-0.5 text-xs text-fg-muted">{children}</p>
      </div>
    </div>
  );
}

export function XcodeBanner() {
  return (
    <WarningBanner title="Installing Xcode Command Line Tools">
      macOS is downloading developer tools in the background. This typically takes 10–30 minutes —
      please don&apos;t close this window.
    </WarningBanner>
  );
}

export function ConnectionBanner() {
  return (
    <WarningBanner title="Connection issue detected">
      One or more steps failed because the internet connection was unavailable. Check your
      connection and click &quot;Try again&quot;.
    </WarningBanner>
  );
}

/** The project's folder, in full. */
export function ProjectDirectoryBox({ path }: { path: string }) {
  return (
    <div className="rounded-lg border border-border bg-surface-sunken px-3 py-2">
      <p className="text-xs font-medium text-fg-subtle">Project directory</p>
      <p className="mt-0.5 font-mono text-xs wrap-anywhere text-fg">{path}</p>
    </div>
  );
}
