// Cleaning an icon and loading it as an image costs the page's main thread up to tens of
// milliseconds for a hostile one; a gallery that did all its icons in one go held the page for
// a quarter of a second. Icons are done in turn instead, each in a task of its own.

const waiting: (() => void)[] = [];

function doNext() {
  waiting.shift()?.();
  if (waiting.length > 0) setTimeout(doNext);
}

/** Runs the job in a task of its own after the icons before it; gives a way to cancel it. */
export function inTurn(job: () => void): () => void {
  waiting.push(job);
  if (waiting.length === 1) setTimeout(doNext);
  return () => {
    const at = waiting.indexOf(job);
    if (at >= 0) waiting.splice(at, 1);
  };
}
