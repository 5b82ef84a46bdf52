import type { Backend } from '../backend';
import type { OperationArgs, OperationName, OperationResult } from '../operations';
import type { BackendEventName, BackendEvents } from '../records';

/** What the stand-in answers to one operation: a value, or a function of the arguments. */
type Answer<K extends OperationName> =
  | OperationResult<K>
  | ((...args: OperationArgs<K>) => OperationResult<K> | Promise<OperationResult<K>>);

export type Answers = { [K in OperationName]?: Answer<K> };

/**
 * A back-end connection for page tests: answers operations from a table (an operation without
 * an entry fails with "no answer for NAME"), records every call, and delivers events on demand.
 */
export function fakeBackend(answers: Answers = {}) {
  const calls: { name: string; args: unknown[] }[] = [];
  const handlers = new Map<string, Set<(payload: unknown) => void>>();

  const backend: Backend = {
    transport: 'http',
    async call<T>(name: string, ...args: unknown[]): Promise<T> {
      calls.push({ name, args });
      const answer = (answers as Record<string, unknown>)[name];
      if (answer === undefined) throw new Error(`no answer for ${name}`);
      if (typeof answer === 'function') {
        return (await (answer as (...a: unknown[]) => unknown)(...args)) as T;
      }
      return answer as T;
    },
    onBackendEvent(name, handler) {
      const set = handlers.get(name) ?? new Set();
      handlers.set(name, set);
      const entry = (payload: unknown) => handler(payload as never);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
  };

  return {
    backend,
    /** The names of the calls made so far, in order. */
    callNames: () => calls.map((call) => call.name),
    callsOf: (name: OperationName) => calls.filter((call) => call.name === name),
    emit<K extends BackendEventName>(name: K, payload: BackendEvents[K]) {
      for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
    },
    listeners: (name: BackendEventName) => handlers.get(name)?.size ?? 0,
  };
}

/** A promise with its settling functions, for answers a test releases when it wants. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
