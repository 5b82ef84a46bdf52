import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { OperationArgs, OperationName } from '../operations';
import { useOperation } from './useOperation';

export interface QueryOptions {
  /** Runs with the failure text of each read that fails. */
  onFailure?: (failure: string) => void;
}

/**
 * Reads one operation's answer when the component mounts, again when the arguments change, and
 * on `reload`. `data` is the last answer and stays through later reads and failures; `failure`
 * is that of the last read; `loading` is true while a read is under way (from the first render
 * on); `settled` turns true once the first read has ended, either way.
 */
export function useQuery<K extends OperationName>(
  name: K,
  args: OperationArgs<K>,
  { onFailure }: QueryOptions = {},
) {
  const { run, loading, answer, failure } = useOperation(name);
  const [settled, setSettled] = useState(false);
  // The latest handler, without reading again when a new one is passed.
  const failureHandler = useRef(onFailure);
  useLayoutEffect(() => {
    failureHandler.current = onFailure;
  });
  // The arguments as one value, so that a new but equal array does not read again.
  const argsText = JSON.stringify(args);

  const reload = useCallback(
    () =>
      run(...(JSON.parse(argsText) as OperationArgs<K>)).then((outcome) => {
        setSettled(true);
        if (!outcome.ok) failureHandler.current?.(outcome.failure);
        return outcome;
      }),
    [run, argsText],
  );

  useEffect(() => {
    void reload();
  }, [reload]);

  return { data: answer, failure, loading: loading || !settled, settled, reload };
}
