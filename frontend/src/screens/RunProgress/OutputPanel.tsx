import { memo, useLayoutEffect, useRef } from 'react';

/**
 * Lines per block of text. New output re-renders only the blocks whose lines changed, in practice
 * the last one: however long the output, an update joins at most one block's text, and the
 * blocks before it cost one reference comparison per line.
 */
export const LINES_PER_BLOCK = 200;

interface OutputPanelProps {
  /** What the output belongs to, for assistive technology. */
  label: string;
  lines: readonly string[];
  /** Keep the newest line in view as lines arrive. */
  follow: boolean;
}

/**
 * A step's output: every line, in a panel with its own scrolling. Blocks out of view are skipped
 * by the browser's layout and paint (content-visibility), so a run that prints 100,000 lines
 * keeps the page responsive.
 */
export function OutputPanel({ label, lines, follow }: OutputPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  // A panel scrolled to its end stays there as lines arrive, so that the last lines of a step
  // that has just ended (its error, typically) are in view.
  const atEnd = useRef(follow);

  useLayoutEffect(() => {
    const element = panel.current;
    if (element && (follow || atEnd.current)) element.scrollTop = element.scrollHeight;
  }, [follow, lines.length]);

  const blocks = [];
  for (let start = 0; start < lines.length; start += LINES_PER_BLOCK) {
    const end = Math.min(start + LINES_PER_BLOCK, lines.length);
    blocks.push(<OutputBlock key={start} lines={lines} start={start} end={end} />);
  }

  return (
    <div
      ref={panel}
      role="log"
      aria-label={label}
      onScroll={(event) => {
        const element = event.currentTarget;
        atEnd.current = element.scrollTop + element.clientHeight >= element.scrollHeight - 4;
      }}
      className="max-h-[12rem] overflow-y-auto border-t border-border px-3 py-2 font-mono text-[11px] leading-relaxed wrap-anywhere whitespace-pre-wrap text-fg-muted"
    >
      {blocks}
    </div>
  );
}

interface OutputBlockProps {
  lines: readonly string[];
  start: number;
  end: number;
}

function sameBlock(before: OutputBlockProps, after: OutputBlockProps): boolean {
  if (before.start !== after.start || before.end !== after.end) return false;
  for (let index = before.start; index < before.end; index++) {
    if (before.lines[index] !== after.lines[index]) return false;
  }
  return true;
}

const OutputBlock = memo(function OutputBlock({ lines, start, end }: OutputBlockProps) {
  return (
    <div
      style={{
        contentVisibility: 'auto',
        // Until a block has been laid out once, it takes the height of its lines unwrapped.
        containIntrinsicBlockSize: `auto ${end - start}lh`,
      }}
    >
      {lines.slice(start, end).join('\n')}
    </div>
  );
}, sameBlock);
