import { Check } from 'lucide-react';
import { useEffect, useState, type ReactNode } from 'react';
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

/** How long the thanks stay before the dialog closes itself. */
const closeAfterSentMs = 1200;

export interface SendMessageDialogProps {
  title: string;
  description: ReactNode;
  /** The text field's accessible name and placeholder. */
  fieldLabel: string;
  placeholder: string;
  /** The submit button's label; the dismissing button's ("Cancel", "Skip"). */
  sendLabel: string;
  dismissLabel: string;
  /** The thanks shown once the message went. */
  sentText: string;
  /** The message to send for what the user wrote; "" when there is nothing to send. */
  compose: (text: string) => string;
  /** Why nothing was sent when `compose` gave "". */
  emptyText: string;
  /** More controls under the text field, disabled while sending. */
  extra?: (sending: boolean) => ReactNode;
  onClose: () => void;
}

/**
 * A dialog that sends the user's text as feedback: one sending at a time, the failure's text
 * beside the kept message for another attempt, and thanks that close the dialog a moment later.
 * It exists only while open, so every opening starts empty; any way of closing it (the dismissing
 * button, the close button, Escape, a click outside) goes through `onClose`.
 */
export function SendMessageDialog({
  title,
  description,
  fieldLabel,
  placeholder,
  sendLabel,
  dismissLabel,
  sentText,
  compose,
  emptyText,
  extra,
  onClose,
}: SendMessageDialogProps) {
  const [text, setText] = useState('');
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
    setError(null);
    const message = compose(text);
    if (message === '') {
      setError(emptyText);
      return;
    }
    const outcome = await sendFeedback.run(message);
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
            <DialogTitle className="sr-only">{title}</DialogTitle>
            <span className="flex size-12 items-center justify-center rounded-full bg-success-soft text-success">
              <Check className="size-6" aria-hidden="true" />
            </span>
            <DialogDescription className="text-base text-fg">{sentText}</DialogDescription>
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
              <DialogTitle>{title}</DialogTitle>
              <DialogDescription>{description}</DialogDescription>
            </DialogHeader>
            <textarea
              aria-label={fieldLabel}
              placeholder={placeholder}
              value={text}
              disabled={sending}
              onChange={(event) => setText(event.target.value)}
              className={cn(
                'h-28 w-full resize-none rounded-lg border border-border bg-surface px-3 py-2 text-sm text-fg',
                'transition-colors duration-(--duration-fast) outline-none placeholder:text-fg-subtle',
                'focus-visible:border-border-brand focus-visible:ring-2 focus-visible:ring-ring',
                'disabled:cursor-not-allowed disabled:opacity-50',
              )}
            />
            {extra?.(sending)}
            {error !== null && (
              <p role="alert" className="text-sm break-words text-danger">
                {error}
              </p>
            )}
            <DialogFooter>
              <Button variant="outline" disabled={sending} onClick={onClose}>
                {dismissLabel}
              </Button>
              <Button type="submit" disabled={sending}>
                {sending ? 'Sending…' : sendLabel}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
