import { memo, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  chunkLines,
  LINES_PER_CHUNK,
  shownLines,
  type Chunk,
  type OutputLines,
} from './outputLines';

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
 * A step's output: its newest lines, below the count of earlier ones, in a panel with its own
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

  // Every line received counts: once the shown lines are at their limit, their number stays.
  const received = output.total;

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

  const shown = shownLines(output);
  const blocks = output.chunks
    .slice(shown.firstChunk)
    .map((chunk, index) => (
      <OutputBlock
        key={shown.firstChunk + index}
        chunk={chunk}
        from={index === 0 ? shown.skipped : 0}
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
      {shown.earlier > 0 && <EarlierLines count={shown.earlier} />}
      {blocks}
    </div>
  );
}

// Made once: toLocaleString makes a formatter on every call, which showed in profiles of a
// panel whose count changes every frame.
const thousands = new Intl.NumberFormat('en-US');

/** The count of lines not shown: one muted line, left out of a selection of the text. */
function EarlierLines({ count }: { count: number }) {
  return (
    <p className="italic select-none">
      {`${thousands.format(count)} earlier ${count === 1 ? 'line' : 'lines'}`}
    </p>
  );
}

interface OutputBlockProps {
  /** A chunk of lines: a full one never changes, so its value tells whether it did. */
  chunk: Chunk;
  /** The first of them shown. */
  from: number;
}

const OutputBlock = memo(function OutputBlock({ chunk, from }: OutputBlockProps) {
  // The lines there at the block's first drawing are one text node; each line added later is a
  // text node of its own, after the line break that ends the line before it. New lines so add
  // nodes and leave the others, and a selection in them, as they were; and a full block drawn
  // at once is a single node, which the browser creates and lays out far faster than 200.
  const count = typeof chunk === 'string' ? LINES_PER_CHUNK : chunk.length;
  const [drawnFirst] = useState(count);
  const texts: string[] = [];
  if (from < drawnFirst) texts.push(linesText(chunk, from, drawnFirst));
  if (count > drawnFirst) {
    const lines = chunkLines(chunk);
    for (let index = Math.max(from, drawnFirst); index < count; index++) {
      texts.push(texts.length === 0 ? lines[index] : '\n' + lines[index]);
    }
  }
  return (
    <div
      style={{
        contentVisibility: 'auto',
        // Until a block has been laid out once, it takes the height of its lines unwrapped.
        containIntrinsicBlockSize: `auto ${count - from}lh`,
      }}
    >
      {texts}
    </div>
  );
});

/** Lines `from` to `to` (not included) of a chunk, joined by line breaks. */
function linesText(chunk: Chunk, from: number, to: number): string {
  if (typeof chunk !== 'string') return chunk.slice(from, to).join('\n');
  if (from === 0 && to === LINES_PER_CHUNK) return chunk;
  // A joined chunk is cut where its lines start and end, without splitting it into lines.
  let start = 0;
  for (let line = 0; line < from; line++) start = chunk.indexOf('\n', start) + 1;
  let end = start;
  for (let line = from; line < to; line++) {
    const next = chunk.indexOf('\n', end);
    if (next === -1) return chunk.slice(start);
    end = next + 1;
  }
  return chunk.slice(start, end - 1);
}
