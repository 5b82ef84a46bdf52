import { useCallback, useRef, useState } from 'react';

/**
 * A reducer whose state an event handler can read right after it dispatched (`latest()`), rather
 * than the state of the last render. A handler can then decide what to call next from the state
 * its own action made, where an effect watching that state would otherwise be needed.
 */
export function useLatestReducer<S, A, I>(
  reducer: (state: S, action: A) => S,
  initialArg: I,
  init: (arg: I) => S,
) {
  const [state, setState] = useState(() => init(initialArg));
  const current = useRef(state);

  const dispatch = useCallback(
    (action: A) => {
      const next = reducer(current.current, action);
      if (next === current.current) return;
      current.current = next;
      setState(next);
    },
    [reducer],
  );
  const latest = useCallback(() => current.current, []);

  return [state, dispatch, latest] as const;
}
