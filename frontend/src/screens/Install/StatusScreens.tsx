import { Check, ExternalLink, LoaderCircle, TriangleExclamationPoint } from 'lucide-react';
import { Button } from '../../components/ui/button';
import { ProjectDirectoryBox } from '../RunProgress/RunBanners';

/** A large spinner with a line or two, while the back-end prepares. */
export function PreparingScreen({ cowork }: { cowork: boolean }) {
  return (
    <div role="status" className="flex flex-col items-center gap-3 py-10 text-center">
      <LoaderCircle className="size-10 animate-spin text-brand" aria-hidden="true" />
      {cowork ? (
        <p className="text-sm font-medium">Setting up project for Claude Cowork…</p>
      ) : (
        <>
          <p className="text-sm font-medium">Cloning repository and preparing project…</p>
          <p className="text-xs text-fg-subtle">This may take a moment</p>
        </>
      )}
    </div>
  );
}

interface CoworkResultScreenProps {
  projectDir: string | null;
  openError: string | null;
  onClose: () => void;
}

/** The project is ready and handed to Claude Cowork. */
export function CoworkResultScreen({ projectDir, openError, onClose }: CoworkResultScreenProps) {
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center gap-3 rounded-lg border border-border-brand bg-brand-soft p-4">
        <Check className="size-6 shrink-0 text-brand" aria-hidden="true" />
        <div>
          <p className="font-semibold">Project ready</p>
          <p className="text-xs text-fg-muted">API credentials saved to .env</p>
        </div>
      </div>
      {projectDir !== null && <ProjectDirectoryBox path={projectDir} />}
      {openError !== null ? (
        <div role="alert" className="rounded-lg border border-danger/50 bg-danger-soft p-3">
          <p className="text-sm font-semibold text-danger">Could not open Claude Cowork</p>
          <p className="mt-0.5 text-xs break-words text-fg-muted">{openError}</p>
        </div>
      ) : (
        <p className="flex items-center gap-2 text-sm text-fg-muted">
          <ExternalLink className="size-4" aria-hidden="true" />
          Opening Claude Cowork…
        </p>
      )}
      <Button size="lg" variant="outline" className="w-full" onClick={onClose}>
        Close
      </Button>
    </div>
  );
}

interface ErrorScreenProps {
  error: string | null;
  onRetry: () => void;
  onClose: () => void;
}

/** A failed preparation or start, with the back-end's message. */
export function ErrorScreen({ error, onRetry, onClose }: ErrorScreenProps) {
  return (
    <div className="flex flex-col gap-4">
      <div
        role="alert"
        className="flex gap-3 rounded-lg border border-danger/50 bg-danger-soft p-4"
      >
        <TriangleExclamationPoint
          className="mt-0.5 size-5 shrink-0 text-danger"
          aria-hidden="true"
        />
        <div className="min-w-0">
          <p className="font-semibold">Something went wrong</p>
          <p className="mt-1 text-sm wrap-anywhere text-fg-muted">{error}</p>
        </div>
      </div>
      <div className="grid grid-cols-2 gap-2">
        {/* The screen replaces the focused control of the one before: focus starts here. */}
        <Button variant="outline" autoFocus onClick={onRetry}>
          Try again
        </Button>
        <Button variant="outline" onClick={onClose}>
          Close
        </Button>
      </div>
    </div>
  );
}
