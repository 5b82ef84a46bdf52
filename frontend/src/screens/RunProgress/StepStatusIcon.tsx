import { Check, Circle, LoaderCircle, Minus, X } from 'lucide-react';
import type { StepRowStatus } from './stepRows';

/** The status of a step as an icon; the status word is there for assistive technology. */
export function StepStatusIcon({ status }: { status: StepRowStatus }) {
  const icon = {
    pending: <Circle className="size-4 text-fg-subtle" aria-hidden="true" />,
    running: <LoaderCircle className="size-4 animate-spin text-brand" aria-hidden="true" />,
    success: <Check className="size-4 text-brand" aria-hidden="true" />,
    failed: <X className="size-4 text-danger" aria-hidden="true" />,
    skipped: <Minus className="size-4 text-fg-subtle" aria-hidden="true" />,
  }[status];
  return (
    <span className="flex size-4 shrink-0 items-center justify-center" data-status={status}>
      {icon}
      <span className="sr-only">{status}</span>
    </span>
  );
}
