import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createBackend, createWindowBackend, type Backend } from './backend';

/** Stands in for the browser's EventSource: records listeners and lets a test emit messages. */
class FakeEventSource {
  static opened: FakeEventSource[] = [];
  private readonly listeners = new Map<string, ((message: { data: string }) => void)[]>();

  constructor(readonly url: string) {
    FakeEventSource.opened.push(this);
  }

  addEventListener(type: string, listener: (message: { data: string }) => void) {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  emit(type: string, data: string) {
    for (const listener of this.listeners.get(type) ?? []) listener({ data });
  }
}

/** One transport under test, driven the same way whatever carries the messages. */
interface Harness {
  backend: Backend;
  /** What the back-end answers to the next calls. */
  reply(envelope: unknown): void;
  lastCall(): { method: string; args: unknown[] };
  /** Delivers events together, as one message of the transport. */
  deliver(...events: { event: string; payload: unknown }[]): void;
  /** Delivers one message of the transport as it is. */
  deliverText(text: string): void;
}

/** Plays the window's relay on a private event target: answers each call with a reply event. */
function desktopWindow(): Harness {
  const target = new EventTarget();
  let envelope: unknown;
  const calls: { id: number; method: string; args: unknown[] }[] = [];
  target.addEventListener('morvek:call', (event) => {
    const call = JSON.parse((event as CustomEvent<string>).detail) as (typeof calls)[number];
    calls.push(call);
    const reply = JSON.stringify(envelope);
    queueMicrotask(() =>
      target.dispatchEvent(
        new CustomEvent('morvek:reply', { detail: JSON.stringify({ id: call.id, reply }) }),
      ),
    );
  });
  return {
    backend: createWindowBackend(target),
    reply: (value) => (envelope = value),
    lastCall: () => calls.at(-1)!,
    deliver: (...events) =>
      target.dispatchEvent(new CustomEvent('morvek:events', { detail: JSON.stringify(events) })),
    deliverText: (text) => target.dispatchEvent(new CustomEvent('morvek:events', { detail: text })),
  };
}

function devBridge(): Harness {
  let envelope: unknown;
  const fetch = vi.fn((url: string, init: RequestInit) => {
    void url;
    void init;
    return Promise.resolve({ status: 200, json: () => Promise.resolve(envelope) });
  });
  vi.stubGlobal('fetch', fetch);
  vi.stubGlobal('EventSource', FakeEventSource);
  return {
    backend: createBackend(),
    reply: (value) => (envelope = value),
    lastCall: () =>
      JSON.parse(fetch.mock.lastCall![1].body as string) as ReturnType<Harness['lastCall']>,
    deliver: (...events) => FakeEventSource.opened.at(-1)!.emit('message', JSON.stringify(events)),
    deliverText: (text) => FakeEventSource.opened.at(-1)!.emit('message', text),
  };
}

async function rejectionOf(pending: Promise<unknown>): Promise<Error> {
  try {
    await pending;
  } catch (reason) {
    expect(reason).toBeInstanceOf(Error);
    return reason as Error;
  }
  throw new Error('the call resolved');
}

beforeEach(() => {
  FakeEventSource.opened = [];
  window.history.replaceState(null, '', '/?token=t0k%2Ben');
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe.each([
  { transport: 'window', harness: desktopWindow },
  { transport: 'http', harness: devBridge },
])('the $transport transport', ({ transport, harness }) => {
  it('sends the name and positional arguments and resolves with the result', async () => {
    const bridge = harness();
    expect(bridge.backend.transport).toBe(transport);
    const preview = { projectDir: '/home/u/demo', envVars: [], steps: [] };
    bridge.reply({ ok: true, result: preview });

    await expect(bridge.backend.call('PrepareInstallation', 7, 'demo')).resolves.toEqual(preview);
    expect(bridge.lastCall()).toMatchObject({ method: 'PrepareInstallation', args: [7, 'demo'] });
  });

  it('rejects with the operation message unchanged', async () => {
    const bridge = harness();
    const message = 'template not found: template with id 7 not found — "demo"\\n';
    bridge.reply({ ok: false, error: message });

    const error = await rejectionOf(bridge.backend.call('PrepareInstallation', 7, 'demo'));
    expect(error.message).toBe(message);
  });

  const user = { id: 'u', name: 'A', email: 'a@x' };
  it.each([
    ['a list', 'GetTemplates', null, []],
    ['a map', 'DebugEnv', null, {}],
    [
      'the lists of a preview',
      'PrepareInstallation',
      { projectDir: '/p', envVars: null, steps: null },
      { projectDir: '/p', envVars: [], steps: [] },
    ],
    [
      'the memberships of a portal context',
      'GetPortalContext',
      { user, memberships: null, default_org_id: '' },
      { user, memberships: [], default_org_id: '' },
    ],
    ['nothing else', 'GetTemplateIcon', '', ''],
    ["nothing of an operation it doesn't know", 'NoSuchOperation', null, null],
  ])('fills in %s that the back-end sent as null', async (_name, operation, sent, answer) => {
    const bridge = harness();
    bridge.reply({ ok: true, result: sent });
    await expect(bridge.backend.call(operation)).resolves.toEqual(answer);
  });

  it('delivers events to every subscription until it is ended', () => {
    const bridge = harness();
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const endFirst = bridge.backend.onBackendEvent('install:step-event', first);
    bridge.backend.onBackendEvent('install:step-event', second);
    bridge.backend.onBackendEvent('openwith:step-event', other);

    const event = { type: 'stdout', step_id: 'deps', step_name: '', output: 'ok', timestamp: 'T' };
    bridge.deliver({ event: 'install:step-event', payload: event });
    endFirst();
    bridge.deliver({ event: 'install:step-event', payload: { ...event, output: 'again' } });

    expect(first.mock.calls).toEqual([[event]]);
    expect(second.mock.calls).toEqual([[event], [{ ...event, output: 'again' }]]);
    expect(other).not.toHaveBeenCalled();
  });

  it('gives event payloads real lists and passes a missing payload as null', () => {
    const bridge = harness();
    const complete = vi.fn();
    const changed = vi.fn();
    bridge.backend.onBackendEvent('install:complete', complete);
    bridge.backend.onBackendEvent('auth:changed', changed);

    bridge.deliver(
      { event: 'install:complete', payload: { success: true, steps: null, duration: '0s' } },
      { event: 'auth:changed', payload: null },
    );

    expect(complete).toHaveBeenCalledWith({ success: true, steps: [], duration: '0s' });
    expect(changed).toHaveBeenCalledWith(null);
  });

  it('delivers the events of one message in order, and survives a malformed message', () => {
    const bridge = harness();
    const seen: unknown[] = [];
    bridge.backend.onBackendEvent('install:step-event', (payload) => seen.push(payload.output));
    const step = (output: string) => ({
      event: 'install:step-event',
      payload: { type: 'stdout', step_id: 's', step_name: '', output, timestamp: 'T' },
    });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    bridge.deliver(step('one'), step('two'), step('three'));
    bridge.deliverText('{"event": "not a batch"}');
    bridge.deliver(step('four'));

    expect(seen).toEqual(['one', 'two', 'three', 'four']);
    expect(logged).toHaveBeenCalledTimes(1);
    logged.mockRestore();
  });
});

describe('the desktop window transport', () => {
  it('matches replies to calls by id, whatever their order, and ignores strangers', async () => {
    const target = new EventTarget();
    const ids: number[] = [];
    target.addEventListener('morvek:call', (event) => {
      ids.push((JSON.parse((event as CustomEvent<string>).detail) as { id: number }).id);
    });
    const backend = createWindowBackend(target);
    const answer = (id: unknown, reply: unknown) =>
      target.dispatchEvent(
        new CustomEvent('morvek:reply', { detail: JSON.stringify({ id, reply }) }),
      );

    const first = backend.call('GetSettings');
    const second = backend.call('GetAuthStatus');
    answer(999, JSON.stringify({ ok: true, result: 'nobody asked' }));
    target.dispatchEvent(new CustomEvent('morvek:reply', { detail: 'not json' }));
    answer(ids[1], JSON.stringify({ ok: false, error: 'second failed' }));
    answer(ids[0], JSON.stringify({ ok: true, result: { theme: 'dark' } }));

    await expect(first).resolves.toEqual({ theme: 'dark' });
    expect((await rejectionOf(second)).message).toBe('second failed');
  });
});

describe('the dev bridge transport', () => {
  it('carries the page token on calls and on the event stream', async () => {
    const bridge = devBridge();
    bridge.reply({ ok: true, result: null });
    await bridge.backend.call('Logout');

    const [url, init] = vi.mocked(fetch).mock.lastCall!;
    expect(url).toBe('/__bridge/call');
    expect(init).toMatchObject({
      method: 'POST',
      headers: { 'X-Morvek-Token': 't0k+en', 'Content-Type': 'application/json' },
      body: JSON.stringify({ method: 'Logout', args: [] }),
    });
    expect(FakeEventSource.opened.map((source) => source.url)).toEqual([
      '/__bridge/events?token=t0k%2Ben',
    ]);
  });

  it('rejects with the status when the answer is not a bridge reply', async () => {
    vi.stubGlobal('EventSource', FakeEventSource);
    vi.stubGlobal(
      'fetch',
      vi.fn(() => Promise.resolve({ status: 403, json: () => Promise.reject(new SyntaxError()) })),
    );

    const error = await rejectionOf(createBackend().call('GetAuthStatus'));
    expect(error.message).toBe('the dev bridge answered with status 403');
  });
});
