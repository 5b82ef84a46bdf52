import { describe, expect, it } from 'vitest';
import { invokeOn } from '../operations';
import type { ServerReadyEvent, StepSummary } from '../records';
import { deferred, fakeBackend } from '../test/fakeBackend';
import { stepEvent } from '../test/fixtures';
import { manualFrames } from '../test/manualFrames';
import { RunFollower, type RunCompleteEvent } from './runFollower';

const line = (output: string) => stepEvent({ step_id: 'open', output });
const ended: RunCompleteEvent = { success: true, steps: [], duration: '1s' };
const server: ServerReadyEvent = { step_id: 'serve', port: 4173, url: 'http://localhost:4173/' };

/** A follower of tool runs whose handlers write what they hear, in order, to `heard`. */
function setUp() {
  const answer = deferred<StepSummary[]>();
  const fake = fakeBackend({ RunCodeTool: () => answer.promise });
  const frames = manualFrames();
  const heard: unknown[] = [];
  const follower = new RunFollower(
    fake.backend,
    'openwith',
    {
      onSteps: (events) => heard.push(['steps', ...events.map((event) => event.output)]),
      onComplete: (event) => heard.push(['complete', event.success]),
      onAbandon: () => heard.push(['abandon']),
      onServerReady: (event) => heard.push(['server', event.step_id, event.url]),
    },
    frames.scheduler,
  );
  const runTool = () => invokeOn(fake.backend, 'RunCodeTool', 'cursor', '/p');
  const follow = () => follower.follow(runTool, (steps) => heard.push(['started', steps.length]));
  /** Lets the start's answer arrive. */
  const answerStart = async (following: Promise<void>) => {
    answer.resolve([{ id: 'open', name: 'Open', type: 'command' }]);
    await following;
  };
  return { fake, frames, heard, follower, follow, answerStart };
}

describe('RunFollower', () => {
  it('hands on the events that overtook the answer after it, in order, the completion last', async () => {
    const { fake, heard, follower, answerStart } = setUp();
    const following = follower.follow(
      () => {
        // Listening began before the start call: an event sent during the call is heard.
        fake.emit('openwith:step-event', line('during the call'));
        return invokeOn(fake.backend, 'RunCodeTool', 'cursor', '/p');
      },
      (steps) => heard.push(['started', steps.length]),
    );
    fake.emit('openwith:step-event', line('before the answer'));
    fake.emit('openwith:complete', ended);
    expect(heard).toEqual([]);

    await answerStart(following);

    expect(heard).toEqual([
      ['started', 1],
      ['steps', 'during the call', 'before the answer'],
      ['complete', true],
    ]);
  });

  it('hands on step events once per frame, and all of them before the completion', async () => {
    const { fake, frames, heard, follow, answerStart } = setUp();
    await answerStart(follow());

    fake.emit('openwith:step-event', line('one'));
    fake.emit('openwith:step-event', line('two'));
    expect(heard).toEqual([['started', 1]]);
    frames.runFrame();
    fake.emit('openwith:step-event', line('three'));
    fake.emit('openwith:complete', ended);

    expect(heard).toEqual([
      ['started', 1],
      ['steps', 'one', 'two'],
      ['steps', 'three'],
      ['complete', true],
    ]);
    expect(frames.pending()).toBe(0);
  });

  it('stops listening when the start fails, and rejects with its failure', async () => {
    const fake = fakeBackend({
      RunCodeTool: () => {
        throw new Error('a code tool action is already in progress');
      },
    });
    const heard: unknown[] = [];
    const follower = new RunFollower(fake.backend, 'openwith', {
      onSteps: () => heard.push('steps'),
      onComplete: () => heard.push('complete'),
      onAbandon: () => heard.push('abandon'),
    });

    await expect(
      follower.follow(() => invokeOn(fake.backend, 'RunCodeTool', 'cursor', '/p')),
    ).rejects.toThrow('a code tool action is already in progress');

    expect(
      fake.listeners('openwith:step-event') +
        fake.listeners('openwith:complete') +
        fake.listeners('openwith:server-ready'),
    ).toBe(0);
    expect(follower.starting).toBe(false);
    // No run of ours goes on, so going away abandons nothing.
    follower.detach();
    expect(heard).toEqual([]);
  });

  it('ignores a second start while the first is unanswered', async () => {
    const { fake, follower, follow, answerStart } = setUp();
    const first = follow();
    expect(follower.starting).toBe(true);

    await follower.follow(() => Promise.reject(new Error('a second start was made')));
    await answerStart(first);

    expect(fake.callNames()).toEqual(['RunCodeTool']);
    expect(follower.starting).toBe(false);
  });

  it.each([
    [
      'while its start is unanswered, and again once it answers',
      'starting',
      [['abandon'], ['abandon']],
    ],
    ['while it goes', 'going', [['started', 1], ['abandon']]],
    [
      'not at all once it has ended',
      'ended',
      [
        ['started', 1],
        ['complete', true],
      ],
    ],
  ] as const)('abandons a run when its owner goes away %s', async (_name, when, expected) => {
    const { fake, heard, follower, follow, answerStart } = setUp();
    const following = follow();
    if (when !== 'starting') await answerStart(following);
    if (when === 'ended') fake.emit('openwith:complete', ended);

    follower.detach();
    if (when === 'starting') await answerStart(following);

    expect(heard).toEqual(expected);
    expect(fake.listeners('openwith:step-event') + fake.listeners('openwith:complete')).toBe(0);
  });

  it('drops the events waiting for their frame when it stops, and hears no more', async () => {
    const { fake, frames, heard, follower, follow, answerStart } = setUp();
    await answerStart(follow());
    fake.emit('openwith:step-event', line('of the old run'));

    follower.stop();
    frames.runFrame();
    fake.emit('openwith:step-event', line('late'));
    fake.emit('openwith:complete', ended);
    fake.emit('openwith:server-ready', server);
    frames.runFrame();

    expect(heard).toEqual([['started', 1]]);
  });

  it('hands on a server that answers, before the answer or after the completion', async () => {
    const { fake, heard, follow, answerStart } = setUp();
    const following = follow();
    fake.emit('openwith:server-ready', server);
    expect(heard).toEqual([]);
    await answerStart(following);
    expect(heard).toEqual([
      ['started', 1],
      ['server', 'serve', 'http://localhost:4173/'],
    ]);

    heard.length = 0;
    fake.emit('openwith:complete', ended);
    fake.emit('openwith:server-ready', { ...server, port: 4174, url: 'http://localhost:4174/' });
    expect(heard).toEqual([
      ['complete', true],
      ['server', 'serve', 'http://localhost:4174/'],
    ]);
  });
});
