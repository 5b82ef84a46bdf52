import { Check } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { Button } from '../../components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../components/ui/dialog';
import { useOperation } from '../../hooks/useOperation';
import { useSingleFlight } from '../../hooks/useSingleFlight';
import { cn } from '../../lib/cn';
import type { StepRowData } from '../RunProgress/stepRows';
import { composeErrorReport } from './errorReport';

/** How long the thanks stay before the dialog closes itself. */
const closeAfterSentMs = 1200;

interface ErrorReportDialogProps {
  steps: readonly StepRowData[];
  /** The run's full log, named in the report with the steps' output. */
  logFile: string | null;
  onClose: () => void;
}

/**
 * Offered after the same failure came back: the user's description with the failed steps' output
 * and where the run's full log is. Any way of closing it goes through `onClose`.
 */
export function ErrorReportDialog({ steps, logFile, onClose }: ErrorReportDialogProps) {
  const [description, setDescription] = useState('');
  const [includeLogs, setIncludeLogs] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const sendFeedback = useOperation('SendFeedback');
  // One sending at a time: a double click on the button sends once.
  const sendWork = useSingleFlight();
  const sending = sendWork.busy;
  const logsId = useId();

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(onClose, closeAfterSentMs);
    return () => clearTimeout(timer);
  }, [sent, onClose]);

  const send = async () => {
    setError(null);
    const text = composeErrorReport(description, includeLogs, steps, logFile);
    if (text === '') {
      setError('Please describe what happened or include step logs.');
      return;
    }
    const outcome = await sendFeedback.run(text);
    if (outcome.ok) setSent(true);
    else setError(outcome.failure);
  };

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <DialogContent>
        {sent ? (
          <div className="flex flex-col items-center gap-3 py-6 text-center">
            <DialogTitle className="sr-only">Send error report</DialogTitle>
            <span className="flex size-12 items-center justify-center rounded-full bg-success-soft text-success">
              <Check className="size-6" aria-hidden="true" />
            </span>
            <DialogDescription className="text-base text-fg">
              Report sent. Thank you!
            </DialogDescription>
          </div>
        ) : (
          <form
            className="grid gap-4"
            onSubmit={(event) => {
              event.preventDefault();
              void sendWork.run(send);
            }}
          >
            <DialogHeader>
              <DialogTitle>Send error report</DialogTitle>
              <DialogDescription>
                It looks like you&apos;ve run into this issue before. Send us the details so we can
                fix it.
              </DialogDescription>
            </DialogHeader>
            <textarea
              aria-label="What happened"
              placeholder="Describe what happened…"
              value={description}
              disabled={sending}
              onChange={(event) => setDescription(event.target.value)}
              className={cn(
                'h-28 w-full resize-none rounded-lg border border-border bg-surface px-3 py-2 text-sm text-fg',
                'transition-colors duration-(--duration-fast) outline-none placeholder:text-fg-subtle',
                'focus-visible:border-border-brand focus-visible:ring-2 focus-visible:ring-ring',
                'disabled:cursor-not-allowed disabled:opacity-50',
              )}
            />
            <label htmlFor={logsId} className="flex items-center gap-2 text-sm">
              <input
                id={logsId}
                type="checkbox"
                checked={includeLogs}
                disabled={sending}
                onChange={(event) => setIncludeLogs(event.target.checked)}
                className="size-4 accent-(--brand)"
              />
              Include step logs
            </label>
            {error !== null && (
              <p role="alert" className="text-sm break-words text-danger">
                {error}
              </p>
            )}
            <DialogFooter>
              <Button variant="outline" disabled={sending} onClick={onClose}>
                Skip
              </Button>
              <Button type="submit" disabled={sending}>
                {sending ? 'Sending…' : 'Send report'}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
