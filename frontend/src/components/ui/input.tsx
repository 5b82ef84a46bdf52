import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';

/** A single-line text field that fills the width of its container. */
export function Input({ className, type = 'text', ...props }: ComponentProps<'input'>) {
  return (
    <input
      type={type}
      className={cn(
        'h-9 w-full min-w-0 rounded-lg border border-border bg-surface px-3 text-sm text-fg',
        'transition-colors duration-(--duration-fast) outline-none placeholder:text-fg-subtle',
        'focus-visible:border-border-brand focus-visible:ring-2 focus-visible:ring-ring',
        'disabled:cursor-not-allowed disabled:opacity-50',
        className,
      )}
      {...props}
    />
  );
}
