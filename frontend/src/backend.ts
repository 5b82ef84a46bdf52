// The page's only way to reach the back-end: named operations that answer with a promise, and
// named events pushed to the page.
//
// Two transports carry them:
//  - Inside the desktop window (the page is served from the app's own morvek: scheme), a relay
//    script that the window injects into an isolated script world carries calls to the
//    back-end. The page and the relay share only the DOM, so they talk through DOM events on
//    `document` whose detail is JSON text:
//      page → relay   "morvek:call"    {"id": N, "method": NAME, "args": [...]}
//      relay → page   "morvek:reply"   {"id": N, "reply": TEXT}, TEXT being {ok, result|error}
//      window → page  "morvek:events"  [{"event": NAME, "payload": ...}, ...]
//  - Anywhere else (a browser pointed at morvek-devserver), calls go to POST /__bridge/call and
//    events arrive as Server-Sent Events from /__bridge/events (each message's data a batch as
//    in "morvek:events"), both guarded by the token that the dev server put into the page's URL.
//
// A failed operation rejects with an Error whose message is the back-end's text, unchanged:
// screens show it as it is. Lists that the back-end sent as null arrive as [] (nullLists.ts).

import { fillAnswerLists, fillEventLists } from './nullLists';
import type { BackendEventName, BackendEvents } from './records';

/** The answer envelope of both transports. */
interface Reply {
  ok: boolean;
  result?: unknown;
  error?: string;
}

interface DeliveredEvent {
  event: string;
  payload?: unknown;
}

export interface Backend {
  /** Which transport this instance uses. */
  readonly transport: 'window' | 'http';
  call<T>(name: string, ...args: unknown[]): Promise<T>;
  onBackendEvent<K extends BackendEventName>(
    name: K,
    handler: (payload: BackendEvents[K]) => void,
  ): () => void;
}

/** The message text of anything a promise rejected with. */
export function errorMessage(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

/** The result of the named operation from its reply, or the operation's failure thrown. */
function settle<T>(operation: string, reply: unknown): T {
  // Accept a reply that a shell serialised to text as well as a structured one.
  const envelope = (typeof reply === 'string' ? JSON.parse(reply) : reply) as Reply | null;
  if (envelope === null || typeof envelope !== 'object' || typeof envelope.ok !== 'boolean') {
    throw new Error('malformed reply from the back-end');
  }
  if (!envelope.ok) throw new Error(String(envelope.error ?? ''));
  return fillAnswerLists(operation, envelope.result) as T;
}

/** Handlers by event name; each subscription is its own entry, so one handler may be added twice. */
class Subscriptions {
  private readonly byName = new Map<string, Set<{ handler: (payload: unknown) => void }>>();

  add(name: string, handler: (payload: unknown) => void): () => void {
    let entries = this.byName.get(name);
    if (!entries) {
      entries = new Set();
      this.byName.set(name, entries);
    }
    const entry = { handler };
    entries.add(entry);
    return () => {
      entries.delete(entry);
    };
  }

  dispatch(name: string, payload: unknown): void {
    const entries = this.byName.get(name);
    if (!entries || entries.size === 0) return;
    const normalized = fillEventLists(name, payload ?? null);
    // A copy, so that a handler that unsubscribes does not disturb this delivery.
    for (const { handler } of [...entries]) {
      try {
        handler(normalized);
      } catch (error) {
        // One broken handler must not keep the event from the others.
        console.error(`handler of "${name}" failed:`, error);
      }
    }
  }
}

/** The JSON text carried by a relay event, or undefined when it carries none. */
function detailText(event: Event): string | undefined {
  const detail = (event as CustomEvent<unknown>).detail;
  return typeof detail === 'string' ? detail : undefined;
}

/** The transport inside the desktop window; `target` is where the relay listens (the document). */
export function createWindowBackend(target: EventTarget = document): Backend {
  const subscriptions = new Subscriptions();
  const waiting = new Map<number, { resolve: (reply: unknown) => void }>();
  let nextId = 1;

  target.addEventListener('morvek:reply', (event) => {
    const text = detailText(event);
    if (text === undefined) return;
    let answer: { id?: unknown; reply?: unknown };
    try {
      answer = JSON.parse(text) as typeof answer;
    } catch {
      console.error('a reply from the window was not JSON:', text);
      return;
    }
    const call = typeof answer.id === 'number' ? waiting.get(answer.id) : undefined;
    if (!call) return;
    waiting.delete(answer.id as number);
    call.resolve(answer.reply);
  });
  target.addEventListener('morvek:events', (event) => {
    const text = detailText(event);
    if (text !== undefined) dispatchBatch(subscriptions, text, 'window');
  });

  return {
    transport: 'window',
    async call<T>(name: string, ...args: unknown[]): Promise<T> {
      const id = nextId++;
      const reply = await new Promise<unknown>((resolve) => {
        waiting.set(id, { resolve });
        const detail = JSON.stringify({ id, method: name, args });
        target.dispatchEvent(new CustomEvent('morvek:call', { detail }));
      });
      return settle<T>(name, reply);
    },
    onBackendEvent(name, handler) {
      return subscriptions.add(name, handler as (payload: unknown) => void);
    },
  };
}

/** Dispatches a batch of events delivered as JSON text; `source` names the sender in errors. */
function dispatchBatch(subscriptions: Subscriptions, text: string, source: string): void {
  let batch: unknown;
  try {
    batch = JSON.parse(text);
  } catch {
    batch = undefined;
  }
  if (!Array.isArray(batch)) {
    console.error(`events from the ${source} were not a JSON array:`, text.slice(0, 200));
    return;
  }
  for (const { event: name, payload } of batch as DeliveredEvent[]) {
    subscriptions.dispatch(name, payload);
  }
}

export function createHttpBackend(): Backend {
  const subscriptions = new Subscriptions();
  const token = new URLSearchParams(window.location.search).get('token') ?? '';
  // The dev server sends each subscriber only what is emitted after it connected, so the stream
  // is opened at once rather than on the first subscription: a screen that subscribes and then
  // starts a run must not miss the run's first events. Each message carries a batch of events,
  // so a fast run costs the page one handler call per batch rather than one per event.
  const source = new window.EventSource('/__bridge/events?token=' + encodeURIComponent(token));
  source.addEventListener('message', (message) => {
    dispatchBatch(subscriptions, (message as MessageEvent<string>).data, 'dev bridge');
  });
  return {
    transport: 'http',
    async call<T>(name: string, ...args: unknown[]): Promise<T> {
      const response = await window.fetch('/__bridge/call', {
        method: 'POST',
        headers: { 'X-Morvek-Token': token, 'Content-Type': 'application/json' },
        body: JSON.stringify({ method: name, args }),
      });
      let reply: unknown;
      try {
        reply = await response.json();
      } catch {
        throw new Error(`the dev bridge answered with status ${response.status}`);
      }
      return settle<T>(name, reply);
    },
    onBackendEvent(name, handler) {
      return subscriptions.add(name, handler as (payload: unknown) => void);
    },
  };
}

/** Builds a back-end connection for the page as it runs now (desktop window or browser). */
export function createBackend(): Backend {
  return window.location.protocol === 'morvek:' ? createWindowBackend() : createHttpBackend();
}

let current: Backend | undefined;

/** The page's one connection, made on first use. */
export function backend(): Backend {
  current ??= createBackend();
  return current;
}
