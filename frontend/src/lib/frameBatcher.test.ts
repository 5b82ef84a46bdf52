import { describe, expect, it } from 'vitest';
import { manualFrames } from '../test/manualFrames';
import { createFrameBatcher } from './frameBatcher';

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
