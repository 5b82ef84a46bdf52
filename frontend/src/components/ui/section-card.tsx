import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';

/** A bordered block on the surface colour that groups one section of a view. */
export function SectionCard({ className, ...props }: ComponentProps<'section'>) {
  return (
    <section
      className={cn('rounded-xl border border-border bg-surface p-6 text-fg', className)}
      {...props}
    />
  );
}
