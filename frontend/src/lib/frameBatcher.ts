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

/**
 * Frames of `frames`, at most one per `intervalMs`: a request made sooner after the last frame
 * waits out the rest of the interval first. A first request after a quiet spell gets the next
 * frame, as with `frames` itself.
 */
export function pacedFrames(
  intervalMs: number,
  frames: FrameScheduler = animationFrames,
): FrameScheduler {
  let lastFrameAt = -Infinity;
  let nextHandle = 1;
  const pending = new Map<number, { timer?: number; frame?: number }>();
  return {
    request(callback) {
      const handle = nextHandle++;
      const entry: { timer?: number; frame?: number } = {};
      pending.set(handle, entry);
      const requestFrame = () => {
        entry.timer = undefined;
        entry.frame = frames.request(() => {
          pending.delete(handle);
          lastFrameAt = performance.now();
          callback();
        });
      };
      const wait = lastFrameAt + intervalMs - performance.now();
      if (wait > 0) entry.timer = window.setTimeout(requestFrame, wait);
      else requestFrame();
      return handle;
    },
    cancel(handle) {
      const entry = pending.get(handle);
      if (!entry) return;
      pending.delete(handle);
      if (entry.timer !== undefined) window.clearTimeout(entry.timer);
      if (entry.frame !== undefined) frames.cancel(entry.frame);
    },
  };
}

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
