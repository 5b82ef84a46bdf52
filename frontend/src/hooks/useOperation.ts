import { useCallback, useRef, useState } from 'react';
import { errorMessage } from '../backend';
import {
  invokeOn,
  type OperationArgs,
  type OperationName,
  type OperationResult,
} from '../operations';
import { useBackend } from './useBackend';

/** How one call ended: the operation's answer, or its failure text unchanged. */
export type Outcome<K extends OperationName> =
  { ok: true; answer: OperationResult<K> } | { ok: false; failure: string };

export interface OperationState<K extends OperationName> {
  loading: boolean;
  /** The answer of the last call that succeeded. */
  answer: OperationResult<K> | undefined;
  /** The failure text of the last call, null when it succeeded or is still running. */
  failure: string | null;
}

/**
 * Calls one operation and holds its loading state, answer and failure. When calls overlap, the
 * state follows the latest one; every call still resolves with its own outcome.
 */
export function useOperation<K extends OperationName>(name: K) {
  const connection = useBackend();
  const [state, setState] = useState<OperationState<K>>({
    loading: false,
    answer: undefined,
    failure: null,
  });
  const latestCall = useRef(0);

  const run = useCallback(
    async (...args: OperationArgs<K>): Promise<Outcome<K>> => {
      const call = ++latestCall.current;
      setState((previous) => ({ ...previous, loading: true, failure: null }));
      try {
        const answer = await invokeOn(connection, name, ...args);
        if (call === latestCall.current) setState({ loading: false, answer, failure: null });
        return { ok: true, answer };
      } catch (reason) {
        const failure = errorMessage(reason);
        if (call === latestCall.current) {
          setState((previous) => ({ ...previous, loading: false, failure }));
        }
        return { ok: false, failure };
      }
    },
    [connection, name],
  );

  return { ...state, run };
}
