// Collects items that arrive faster than the screen can show them and hands them on together,
// at most once per animation frame. A run can print thousands of lines a second; one React
// update per line would keep the page busy re-rendering instead of painting.

/** Where the batcher asks for its next delivery; tests step frames by hand. */
export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

export const animationFrames: FrameScheduler = {
  request: (callback) => window.requestAnimationFrame(callback),
  cancel: (handle) => window.cancelAnimationFrame(handle),
};

export interface FrameBatcher<T> {
  /** Queues an item; the queue is delivered at the next frame. */
  push(item: T): void;
  /** Delivers whatever is queued now, so that a later message is applied after it. */
  flush(): void;
  /** Drops the queue and the pending frame. The batcher may be used again afterwards. */
  dispose(): void;
}

/** Items reach `deliver` in the order pushed, in one call per frame that had any. */
export function createFrameBatcher<T>(
  deliver: (items: T[]) => void,
  frames: FrameScheduler = animationFrames,
): FrameBatcher<T> {
  let queue: T[] = [];
  let frame: number | null = null;

  const cancelFrame = () => {
    if (frame !== null) frames.cancel(frame);
    frame = null;
  };

  const flush = () => {
    cancelFrame();
    if (queue.length === 0) return;
    const batch = queue;
    queue = [];
    deliver(batch);
  };

  return {
    push(item) {
      queue.push(item);
      frame ??= frames.request(() => {
        frame = null;
        flush();
      });
    },
    flush,
    dispose() {
      cancelFrame();
      queue = [];
    },
  };
}
