import { memo, useLayoutEffect, useRef, type KeyboardEvent } from 'react';

/**
 * Lines per block of text. New output re-renders only the blocks whose lines changed, in practice
 * the last one, and within it only adds the new lines' text: the text already shown is never
 * rewritten, so a selection in it survives new output.
 */
export const LINES_PER_BLOCK = 200;

/** How close to the end (in pixels) still counts as reading the end. */
const END_SLACK = 4;

/** Keys that scroll a focused panel up. */
const upwardKeys: ReadonlySet<string> = new Set(['ArrowUp', 'PageUp', 'Home']);

interface OutputPanelProps {
  /** What the output belongs to, for assistive technology. */
  label: string;
  lines: readonly string[];
}

/**
 * A step's output: every line, in a panel with its own scrolling. Blocks out of view are skipped
 * by the browser's layout and paint (content-visibility), so a run that prints 100,000 lines
 * keeps the page responsive.
 *
 * The panel follows new output only while the reader is at its end, as a terminal does: scrolled
 * up, the text stays where it is; back at the end, it follows again. It takes keyboard focus so
 * that it can be scrolled and selected from the keyboard, and it is no live region: a step's
 * every line read aloud would drown everything else.
 */
export function OutputPanel({ label, lines }: OutputPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  // Following the end; the reader's last scroll went up; what the last update saw.
  const following = useRef(true);
  const movingUp = useRef(false);
  const lastTop = useRef(0);
  const lastHeight = useRef(0);
  // Where the panel's own scrolling to the end put it: the scroll event that follows is not the
  // reader's. It can arrive after a key press that let go of the end, and must not undo it.
  const ownTop = useRef<number | null>(null);

  useLayoutEffect(() => {
    const element = panel.current;
    if (!element) return;
    // A reader who reached the old end just before these lines came still follows.
    const reachedEnd =
      !movingUp.current &&
      element.scrollTop + element.clientHeight >= lastHeight.current - END_SLACK;
    if (following.current || reachedEnd) {
      following.current = true;
      element.scrollTop = element.scrollHeight;
      ownTop.current = element.scrollTop;
    }
    lastHeight.current = element.scrollHeight;
  }, [lines.length]);

  // A scroll up lets go of the end at once: its animation takes frames, and a line that
  // arrives meanwhile must not pull the panel back down.
  const letGo = () => {
    following.current = false;
    movingUp.current = true;
  };

  // End goes to the end at once and follows from there. The browser's own End scrolls to the
  // end as it was at the key press, over several frames: with lines arriving meanwhile, it
  // stopped short of the end and never followed.
  const holdEnd = (element: HTMLDivElement) => {
    following.current = true;
    movingUp.current = false;
    element.scrollTop = element.scrollHeight;
    ownTop.current = element.scrollTop;
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (upwardKeys.has(event.key)) letGo();
    else if (event.key === 'End' && !event.altKey && !event.shiftKey) {
      event.preventDefault();
      holdEnd(event.currentTarget);
    } else selectOwnText(event);
  };

  // Select all inside the panel selects its text, not the whole page.
  const selectOwnText = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key.toLowerCase() !== 'a' || !(event.ctrlKey || event.metaKey) || event.altKey)
      return;
    event.preventDefault();
    const range = document.createRange();
    range.selectNodeContents(event.currentTarget);
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  };

  const blocks = [];
  for (let start = 0; start < lines.length; start += LINES_PER_BLOCK) {
    const end = Math.min(start + LINES_PER_BLOCK, lines.length);
    blocks.push(<OutputBlock key={start} lines={lines} start={start} end={end} />);
  }

  return (
    <div
      ref={panel}
      role="region"
      aria-label={label}
      tabIndex={0}
      onKeyDown={onKeyDown}
      onWheel={(event) => {
        if (event.deltaY < 0) letGo();
      }}
      onScroll={(event) => {
        const element = event.currentTarget;
        const own = element.scrollTop === ownTop.current;
        ownTop.current = null;
        if (own) {
          lastTop.current = element.scrollTop;
          return;
        }
        movingUp.current = element.scrollTop < lastTop.current;
        lastTop.current = element.scrollTop;
        following.current =
          !movingUp.current &&
          element.scrollTop + element.clientHeight >= element.scrollHeight - END_SLACK;
      }}
      className="max-h-[12rem] overflow-y-auto border-t border-border px-3 py-2 font-mono text-[11px] leading-relaxed wrap-anywhere whitespace-pre-wrap text-fg-muted outline-none focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset"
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
  // One text node per line, each after the line break that ends the line before it: a new line
  // adds a node and leaves the others, and the selection in them, as they were.
  const texts = [];
  for (let index = start; index < end; index++) {
    texts.push(index === start ? lines[index] : '\n' + lines[index]);
  }
  return (
    <div
      style={{
        contentVisibility: 'auto',
        // Until a block has been laid out once, it takes the height of its lines unwrapped.
        containIntrinsicBlockSize: `auto ${end - start}lh`,
      }}
    >
      {texts}
    </div>
  );
}, sameBlock);
