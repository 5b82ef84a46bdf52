import { Check, LoaderCircle, X } from 'lucide-react';
import type { ReactNode } from 'react';
import { OpenLogButton, useRunLog } from './OpenLogButton';
import type { OpenWithState } from './openWithState';
import { StepRow } from './StepRow';

interface OpenWithStatusProps {
  state: OpenWithState;
  onToggleExpand: (stepId: string) => void;
}

/**
 * How opening the project in a tool goes: one line, with the finished run's full log at its
 * right, then the tool run's steps.
 */
export function OpenWithStatus({ state, onToggleExpand }: OpenWithStatusProps) {
  const runLog = useRunLog(state.phase === 'complete' ? state.logFile : null);
  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <StatusLine state={state} />
        {runLog.open && <OpenLogButton onClick={runLog.open} />}
      </div>
      {runLog.failure !== null && (
        <p role="alert" className="text-sm wrap-anywhere text-danger">
          {runLog.failure}
        </p>
      )}
      {state.steps.map((row) => (
        <StepRow key={row.id} row={row} onToggleExpand={onToggleExpand} onOpenLog={runLog.open} />
      ))}
    </div>
  );
}

function StatusLine({ state }: { state: OpenWithState }) {
  const name = state.toolDisplayName ?? '';
  switch (state.phase) {
    case 'idle':
      return null;
    case 'running':
      return (
        <Line icon={<LoaderCircle className="size-4 animate-spin" aria-hidden="true" />}>
          {`Opening in ${name}…`}
        </Line>
      );
    case 'complete':
      return state.success === true ? (
        <Line className="text-brand" icon={<Check className="size-4" aria-hidden="true" />}>
          {`Opened in ${name}`}
        </Line>
      ) : (
        <Line className="text-danger" icon={<X className="size-4" aria-hidden="true" />}>
          {`Failed to open in ${name}`}
        </Line>
      );
    case 'error':
      return (
        <Line className="text-danger" icon={<X className="size-4" aria-hidden="true" />}>
          {state.error}
        </Line>
      );
  }
}

function Line({
  icon,
  className = 'text-fg-muted',
  children,
}: {
  icon: ReactNode;
  className?: string;
  children: ReactNode;
}) {
  return (
    <p role="status" className={`flex items-center gap-2 text-sm font-medium ${className}`}>
      <span className="shrink-0">{icon}</span>
      <span className="min-w-0 break-words">{children}</span>
    </p>
  );
}
