import { ChevronRight, Minus } from 'lucide-react';
import { useState } from 'react';
import { cn } from '../../lib/cn';
import type { StepRowData } from './stepRows';

/** Consecutive skipped steps folded into one muted line; their names on demand. */
export function SkippedStepsRow({ rows }: { rows: readonly StepRowData[] }) {
  const [open, setOpen] = useState(false);
  const count = rows.length;
  return (
    <div className="shrink-0 rounded-lg text-xs text-fg-subtle">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex w-full items-center gap-2 px-3 py-1.5 text-left outline-none focus-visible:ring-2 focus-visible:ring-ring"
      >
        <Minus className="size-3.5 shrink-0" aria-hidden="true" />
        <span className="flex-1">{`${count} ${count > 1 ? 'steps' : 'step'} skipped`}</span>
        <ChevronRight
          aria-hidden="true"
          className={cn(
            'size-3.5 shrink-0 transition-transform duration-(--duration-fast)',
            open && 'rotate-90',
          )}
        />
      </button>
      {open && (
        <ul className="px-3 pb-1.5 pl-8">
          {rows.map((row) => (
            <li key={row.id}>— {row.name}</li>
          ))}
        </ul>
      )}
    </div>
  );
}
