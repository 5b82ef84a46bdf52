import { ChevronRight, FileText } from 'lucide-react';
import { memo, useEffect, useRef } from 'react';
import { cn } from '../../lib/cn';
import { CopyOutputButton } from './CopyOutputButton';
import { OutputPanel } from './OutputPanel';
import { ServerAddress } from './ServerAddress';
import { StepStatusIcon } from './StepStatusIcon';
import type { StepRowData } from './stepRows';

interface StepRowProps {
  row: StepRowData;
  onToggleExpand: (stepId: string) => void;
  /** Opens the run's full log; a failed row offers it when the run has one. */
  onOpenLog?: () => void;
}

/** One step: its status, its name and, when opened, its output. */
export const StepRow = memo(function StepRow({ row, onToggleExpand, onOpenLog }: StepRowProps) {
  const box = useRef<HTMLDivElement>(null);
  const hasOutput = row.output.total > 0;
  const failed = row.status === 'failed';
  const running = row.status === 'running';
  const showOutput = row.expanded && hasOutput;

  // A step that starts comes into view.
  useEffect(() => {
    if (running) box.current?.scrollIntoView?.({ behavior: 'smooth', block: 'nearest' });
  }, [running]);

  return (
    <div
      ref={box}
      className={cn(
        // A row never shrinks to fit the list: the list scrolls instead, so that every row shows
        // all of its content (a failed step's error above all).
        'shrink-0 overflow-hidden rounded-lg border',
        failed ? 'border-danger/40 bg-danger-soft/40' : 'border-border bg-surface-sunken',
      )}
    >
      <div className="flex items-center">
        <button
          type="button"
          aria-expanded={hasOutput ? row.expanded : undefined}
          onClick={() => onToggleExpand(row.id)}
          className="flex min-w-0 flex-1 items-center gap-2.5 px-3 py-2 text-left text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <StepStatusIcon status={row.status} />
          <span className="min-w-0 flex-1 truncate">{row.name}</span>
          {hasOutput && (
            <ChevronRight
              aria-hidden="true"
              className={cn(
                'size-4 shrink-0 text-fg-subtle transition-transform duration-(--duration-fast)',
                row.expanded && 'rotate-90',
              )}
            />
          )}
        </button>
        {failed && onOpenLog && (
          <button
            type="button"
            onClick={onOpenLog}
            className="mr-1 flex h-7 shrink-0 items-center gap-1.5 rounded-md px-2 text-xs font-medium text-fg-muted outline-none hover:bg-surface-raised hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
          >
            <FileText className="size-3.5" aria-hidden="true" />
            Open full log
          </button>
        )}
        {showOutput && <CopyOutputButton output={row.output} />}
      </div>
      {row.serverUrl !== undefined && <ServerAddress url={row.serverUrl} className="px-3 pb-2" />}
      {showOutput && <OutputPanel label={`Output of ${row.name}`} output={row.output} />}
    </div>
  );
});
