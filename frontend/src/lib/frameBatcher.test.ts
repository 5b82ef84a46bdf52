import { afterEach, describe, expect, it, vi } from 'vitest';
import { manualFrames } from '../test/manualFrames';
import { createFrameBatcher, pacedFrames } from './frameBatcher';

function setUp() {
  const frames = manualFrames();
  const deliveries: number[][] = [];
  const batcher = createFrameBatcher<number>((items) => deliveries.push(items), frames.scheduler);
  return { frames, deliveries, batcher };
}

describe('createFrameBatcher', () => {
  it('delivers everything pushed within one frame as one batch, in order', () => {
    const { frames, deliveries, batcher } = setUp();
    for (let item = 0; item < 10_000; item++) batcher.push(item);

    expect(frames.pending()).toBe(1);
    expect(deliveries).toEqual([]);
    frames.runFrame();

    expect(deliveries).toHaveLength(1);
    expect(deliveries[0]).toEqual(Array.from({ length: 10_000 }, (_, item) => item));

    batcher.push(10_000);
    frames.runFrame();
    frames.runFrame();
    expect(deliveries).toEqual([deliveries[0], [10_000]]);
  });

  it('asks for no frame while nothing is queued', () => {
    const { frames, deliveries } = setUp();
    frames.runFrame();
    expect(frames.pending()).toBe(0);
    expect(deliveries).toEqual([]);
  });

  it('flushes on demand ahead of the frame, so a later message lands after the queued items', () => {
    const { frames, deliveries, batcher } = setUp();
    batcher.push(1);
    batcher.push(2);

    batcher.flush();
    deliveries.push([-1]); // the message that must follow the queued items

    expect(deliveries).toEqual([[1, 2], [-1]]);
    expect(frames.pending()).toBe(0);
    batcher.flush();
    expect(deliveries).toHaveLength(2);
  });

  it('drops the queue when disposed and works again afterwards', () => {
    const { frames, deliveries, batcher } = setUp();
    batcher.push(1);
    batcher.dispose();
    frames.runFrame();
    expect(deliveries).toEqual([]);

    batcher.push(2);
    frames.runFrame();
    expect(deliveries).toEqual([[2]]);
  });
});

describe('pacedFrames', () => {
  afterEach(() => vi.useRealTimers());

  function setUpPaced(intervalMs = 100) {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const frames = manualFrames();
    const deliveries: number[][] = [];
    const batcher = createFrameBatcher<number>(
      (items) => deliveries.push(items),
      pacedFrames(intervalMs, frames.scheduler),
    );
    return { frames, deliveries, batcher };
  }

  it('gives a first request the next frame, and later ones a frame only once the interval is over', () => {
    const { frames, deliveries, batcher } = setUpPaced();
    batcher.push(1);
    expect(frames.pending()).toBe(1);
    frames.runFrame();
    expect(deliveries).toEqual([[1]]);

    // Items that come during the interval wait for the first frame after it, all together.
    vi.advanceTimersByTime(10);
    batcher.push(2);
    frames.runFrame();
    vi.advanceTimersByTime(60);
    batcher.push(3);
    frames.runFrame();
    expect(deliveries).toEqual([[1]]);
    expect(frames.pending()).toBe(0);
    vi.advanceTimersByTime(30);
    expect(frames.pending()).toBe(1);
    frames.runFrame();
    expect(deliveries).toEqual([[1], [2, 3]]);

    // After a quiet spell longer than the interval, the next frame again.
    vi.advanceTimersByTime(500);
    batcher.push(4);
    frames.runFrame();
    expect(deliveries).toEqual([[1], [2, 3], [4]]);
  });

  it('cancels a request while it waits out the interval or for its frame', () => {
    const { frames, deliveries, batcher } = setUpPaced();
    batcher.push(1);
    frames.runFrame();

    batcher.push(2);
    expect(vi.getTimerCount()).toBe(1);
    batcher.dispose();
    expect(vi.getTimerCount()).toBe(0);
    vi.advanceTimersByTime(100);
    expect(frames.pending()).toBe(0);

    batcher.push(3);
    expect(frames.pending()).toBe(1);
    batcher.flush();
    expect(frames.pending()).toBe(0);
    expect(deliveries).toEqual([[1], [3]]);
  });
});
