import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';
import { initials } from '../../lib/initials';

export type AvatarProps = ComponentProps<'span'> & {
  name: string;
  /** Used for the initials when the name is empty. */
  email?: string;
};

/** A circle with the person's initials. */
export function Avatar({ name, email = '', className, ...props }: AvatarProps) {
  return (
    <span
      aria-hidden="true"
      className={cn(
        'inline-flex size-8 shrink-0 items-center justify-center rounded-full bg-surface-raised',
        'text-xs font-semibold text-fg select-none',
        className,
      )}
      {...props}
    >
      {initials(name, email)}
    </span>
  );
}
