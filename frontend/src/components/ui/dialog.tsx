import * as DialogPrimitive from '@radix-ui/react-dialog';
import { X } from 'lucide-react';
import { createContext, useContext, useRef, useState, type ComponentProps } from 'react';
import { cn } from '../../lib/cn';

// A modal dialog. Escape, the close button and a click on the overlay all go through the
// owner's onOpenChange(false); the dialog never closes itself behind its owner's back.

/** The content element of the dialog a nested dialog was opened in. */
const EnclosingDialog = createContext<{ current: HTMLDivElement | null } | null>(null);

/** A control still on the page that the keyboard can reach (not a dialog's own container). */
function canTakeFocus(element: HTMLElement | null | undefined): element is HTMLElement {
  return !!element && element.isConnected && element.tabIndex >= 0 && !element.matches(':disabled');
}

const focusableSelector =
  'button, [href], input, select, textarea, [tabindex]:not([tabindex="-1"])';

/**
 * Where focus goes when the dialog closes. These dialogs are opened by state rather than by a
 * Radix trigger, and Radix then drops focus on <body>; instead it goes back to the control that
 * had it when the dialog opened, else to the owner's `returnFocus` choice (its nearest remaining
 * neighbour), else to the first control of the dialog this one was opened in.
 */
function useReturnFocus(returnFocus: (() => HTMLElement | null) | undefined) {
  const [opener] = useState(() =>
    document.activeElement instanceof HTMLElement ? document.activeElement : null,
  );
  const enclosing = useContext(EnclosingDialog);
  return (event: Event) => {
    event.preventDefault();
    const firstInEnclosing = () =>
      [...(enclosing?.current?.querySelectorAll<HTMLElement>(focusableSelector) ?? [])].find(
        canTakeFocus,
      );
    const target = [() => opener, returnFocus, firstInEnclosing]
      .map((choose) => choose?.())
      .find(canTakeFocus);
    target?.focus();
  };
}

export const Dialog = DialogPrimitive.Root;
export const DialogTrigger = DialogPrimitive.Trigger;
export const DialogClose = DialogPrimitive.Close;

export function DialogOverlay({
  className,
  ...props
}: ComponentProps<typeof DialogPrimitive.Overlay>) {
  // Dimmed, not blurred: a blurred backdrop is worked out anew over the whole window whenever
  // anything in the dialog changes, as a running step's spinner and output do many times a
  // second, and where the window is drawn without a graphics processor that took most of a
  // core for as long as a run lasted (bench/live-output.bench.ts).
  return (
    <DialogPrimitive.Overlay
      className={cn(
        'fixed inset-0 z-50 bg-black/60',
        'data-[state=closed]:animate-fade-out data-[state=open]:animate-fade-in',
        className,
      )}
      {...props}
    />
  );
}

export function DialogContent({
  className,
  children,
  showCloseButton = true,
  returnFocus,
  ...props
}: ComponentProps<typeof DialogPrimitive.Content> & {
  showCloseButton?: boolean;
  /** Where focus goes on closing when the control that opened the dialog is gone or disabled. */
  returnFocus?: () => HTMLElement | null;
}) {
  const content = useRef<HTMLDivElement | null>(null);
  const onCloseAutoFocus = useReturnFocus(returnFocus);
  return (
    <DialogPrimitive.Portal>
      <DialogOverlay />
      <DialogPrimitive.Content
        ref={content}
        onCloseAutoFocus={onCloseAutoFocus}
        className={cn(
          'fixed top-1/2 left-1/2 z-50 grid w-[calc(100%-2rem)] max-w-[32rem] -translate-x-1/2 -translate-y-1/2 gap-4',
          'rounded-xl border border-border bg-surface p-6 text-fg outline-none',
          'data-[state=closed]:animate-fade-out data-[state=open]:animate-pop-in',
          className,
        )}
        {...props}
      >
        <EnclosingDialog.Provider value={content}>{children}</EnclosingDialog.Provider>
        {showCloseButton && (
          <DialogPrimitive.Close
            className={cn(
              'absolute top-4 right-4 rounded-md p-1 text-fg-muted transition-colors duration-(--duration-fast)',
              'outline-none hover:bg-surface-raised hover:text-fg focus-visible:ring-2 focus-visible:ring-ring',
            )}
          >
            <X className="size-4" aria-hidden="true" />
            <span className="sr-only">Close</span>
          </DialogPrimitive.Close>
        )}
      </DialogPrimitive.Content>
    </DialogPrimitive.Portal>
  );
}

export function DialogHeader({ className, ...props }: ComponentProps<'div'>) {
  return <div className={cn('flex flex-col gap-1.5 pr-6 text-left', className)} {...props} />;
}

export function DialogFooter({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      className={cn('flex flex-col-reverse gap-2 sm:flex-row sm:justify-end', className)}
      {...props}
    />
  );
}

export function DialogTitle({ className, ...props }: ComponentProps<typeof DialogPrimitive.Title>) {
  return (
    <DialogPrimitive.Title
      className={cn('text-lg leading-tight font-semibold wrap-anywhere', className)}
      {...props}
    />
  );
}

export function DialogDescription({
  className,
  ...props
}: ComponentProps<typeof DialogPrimitive.Description>) {
  return (
    <DialogPrimitive.Description className={cn('text-sm text-fg-muted', className)} {...props} />
  );
}
