import { useCallback, useRef, useState } from 'react';

/**
 * One piece of back-end work at a time for a button: `run` ignores calls while an earlier one is
 * under way, and `busy` is true from the call until it settles. The guard is a ref, not state,
 * so that a second click arriving before the page redraws still finds the work under way.
 */
export function useSingleFlight() {
  const underWay = useRef(false);
  const [busy, setBusy] = useState(false);

  const run = useCallback(async (work: () => Promise<unknown>): Promise<void> => {
    if (underWay.current) return;
    underWay.current = true;
    setBusy(true);
    try {
      await work();
    } finally {
      underWay.current = false;
      setBusy(false);
    }
  }, []);

  return { busy, run };
}
