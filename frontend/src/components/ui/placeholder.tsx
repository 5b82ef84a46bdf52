import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';

/** A pulsing block that stands in for content while it loads; size it with classes. */
export function Placeholder({ className, ...props }: ComponentProps<'div'>) {
  return (
    <div
      aria-hidden="true"
      className={cn('animate-pulse rounded-md bg-surface-raised', className)}
      {...props}
    />
  );
}
