import { cva } from 'class-variance-authority';

// The button's classes by variant and size. Kept apart from the component so that a screen can
// style a button without tailwind-merge (which `cn` brings): the first screen adds classes that
// never conflict with these, and stays smaller for it.
export const buttonVariants = cva(
  [
    'inline-flex shrink-0 items-center justify-center gap-2 rounded-full font-semibold whitespace-nowrap',
    'transition-colors duration-(--duration-fast) outline-none select-none',
    'focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-offset-2 focus-visible:ring-offset-bg',
    'disabled:pointer-events-none disabled:opacity-50',
    "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4",
  ],
  {
    variants: {
      variant: {
        default: 'bg-brand text-brand-fg hover:bg-brand-hover',
        outline: 'border border-border-strong bg-transparent text-fg hover:bg-surface-raised',
        ghost: 'bg-transparent text-fg hover:bg-surface-raised',
        secondary: 'border border-border bg-surface-raised text-fg hover:bg-surface-sunken',
        destructive: 'bg-danger text-danger-fg hover:bg-danger/90',
        link: 'text-brand underline-offset-4 hover:underline',
      },
      size: {
        default: 'h-9 px-4 text-sm',
        sm: 'h-8 px-3 text-xs',
        lg: 'h-11 px-6 text-base',
        icon: 'size-9',
      },
    },
    // A link keeps the text's own height and no padding, whatever the size.
    compoundVariants: [{ variant: 'link', className: 'h-auto px-0' }],
    defaultVariants: { variant: 'default', size: 'default' },
  },
);
