import { Check } from 'lucide-react';
import { useEffect, useState } from 'react';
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
import { limitFeedback } from './limitFeedback';

/** How long the thanks stay before the dialog closes itself. */
const closeAfterSentMs = 1200;

/**
 * The general feedback form. It exists only while open, so every opening starts empty; any way
 * of closing it (Cancel, the close button, Escape, a click outside) goes through `onClose`.
 */
export default function FeedbackDialog({ onClose }: { onClose: () => void }) {
  const [message, setMessage] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [sent, setSent] = useState(false);
  const sendFeedback = useOperation('SendFeedback');
  // One sending at a time: a double click on the button sends once.
  const sendWork = useSingleFlight();
  const sending = sendWork.busy;

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(onClose, closeAfterSentMs);
    return () => clearTimeout(timer);
  }, [sent, onClose]);

  const send = async () => {
    const text = message.trim();
    if (text === '') {
      setError('Please enter a message.');
      return;
    }
    setError(null);
    const outcome = await sendFeedback.run(limitFeedback(text));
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
            <DialogTitle className="sr-only">Send feedback</DialogTitle>
            <span className="flex size-12 items-center justify-center rounded-full bg-success-soft text-success">
              <Check className="size-6" aria-hidden="true" />
            </span>
            <DialogDescription className="text-base text-fg">
              Feedback sent. Thank you!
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
              <DialogTitle>Send feedback</DialogTitle>
              <DialogDescription>Let us know how we can improve.</DialogDescription>
            </DialogHeader>
            <textarea
              aria-label="Feedback"
              placeholder="Your feedback…"
              value={message}
              disabled={sending}
              onChange={(event) => setMessage(event.target.value)}
              className={cn(
                'h-28 w-full resize-none rounded-lg border border-border bg-surface px-3 py-2 text-sm text-fg',
                'transition-colors duration-(--duration-fast) outline-none placeholder:text-fg-subtle',
                'focus-visible:border-border-brand focus-visible:ring-2 focus-visible:ring-ring',
                'disabled:cursor-not-allowed disabled:opacity-50',
              )}
            />
            {error && (
              <p role="alert" className="text-sm break-words text-danger">
                {error}
              </p>
            )}
            <DialogFooter>
              <Button variant="outline" disabled={sending} onClick={onClose}>
                Cancel
              </Button>
              <Button type="submit" disabled={sending}>
                {sending ? 'Sending…' : 'Send feedback'}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
