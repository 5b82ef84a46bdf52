import { memo, useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { chunkStart, type OutputLines } from './outputLines';

/** How close to the end (in pixels) still counts as reading the end. */
const END_SLACK = 4;

/** Keys that scroll a focused panel up. */
const upwardKeys: ReadonlySet<string> = new Set(['ArrowUp', 'PageUp', 'Home']);

interface OutputPanelProps {
  /** What the output belongs to, for assistive technology. */
  label: string;
  output: OutputLines;
}

/**
 * A step's output: the lines it keeps, below the count of earlier ones, in a panel with its own
 * scrolling. Each chunk of lines is one block of text, and new output re-renders only the blocks
 * whose lines changed: the last one, and the first one while old lines go. Within a block new
 * lines only add text: the text already shown is never rewritten, so a selection in it survives
 * new output. Blocks out of view are skipped by the browser's layout and paint
 * (content-visibility), so 100,000 lines keep the page responsive.
 *
 * The panel follows new output only while the reader is at its end, as a terminal does: scrolled
 * up, the text stays where it is; back at the end, it follows again. It takes keyboard focus so
 * that it can be scrolled and selected from the keyboard, and it is no live region: a step's
 * every line read aloud would drown everything else.
 */
export function OutputPanel({ label, output }: OutputPanelProps) {
  const panel = useRef<HTMLDivElement>(null);
  // Following the end; the reader's last scroll went up; what the last update saw.
  const following = useRef(true);
  const movingUp = useRef(false);
  const lastTop = useRef(0);
  const lastHeight = useRef(0);
  // Where the panel's own scrolling to the end put it: the scroll event that follows is not the
  // reader's. It can arrive after a key press that let go of the end, and must not undo it.
  const ownTop = useRef<number | null>(null);

  // Every line received counts: once the kept lines are at their limit, their number stays.
  const received = output.earlier + output.kept;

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
  }, [received]);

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

  const blocks = output.chunks.map((lines, index) => (
    <OutputBlock
      key={chunkStart(output, index)}
      lines={lines}
      from={index === 0 ? output.skipped : 0}
    />
  ));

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
      {output.earlier > 0 && <EarlierLines count={output.earlier} />}
      {blocks}
    </div>
  );
}

/** The count of lines no longer kept: one muted line, left out of a selection of the text. */
function EarlierLines({ count }: { count: number }) {
  return (
    <p className="italic select-none">
      {`${count.toLocaleString('en-US')} earlier ${count === 1 ? 'line' : 'lines'}`}
    </p>
  );
}

interface OutputBlockProps {
  /** A chunk of lines: a full one never changes, so its identity tells whether it did. */
  lines: readonly string[];
  /** The first of them still kept. */
  from: number;
}

const OutputBlock = memo(function OutputBlock({ lines, from }: OutputBlockProps) {
  // One text node per line, each after the line break that ends the line before it: a new line
  // adds a node and leaves the others, and the selection in them, as they were.
  const texts = [];
  for (let index = from; index < lines.length; index++) {
    texts.push(index === from ? lines[index] : '\n' + lines[index]);
  }
  return (
    <div
      style={{
        contentVisibility: 'auto',
        // Until a block has been laid out once, it takes the height of its lines unwrapped.
        containIntrinsicBlockSize: `auto ${lines.length - from}lh`,
      }}
    >
      {texts}
    </div>
  );
});
