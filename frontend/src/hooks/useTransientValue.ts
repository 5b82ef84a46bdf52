import { useCallback, useEffect, useRef, useState } from 'react';

/**
 * A value that can be shown for a while: `show(value, ms)` sets it and clears it after `ms`;
 * without `ms` it stays until the next `show`. A new `show` replaces the pending clearing.
 */
export function useTransientValue<T>() {
  const [value, setValue] = useState<T | null>(null);
  const timer = useRef<number | undefined>(undefined);

  const show = useCallback((next: T | null, forMs?: number) => {
    window.clearTimeout(timer.current);
    timer.current = undefined;
    setValue(next);
    if (next !== null && forMs !== undefined) {
      timer.current = window.setTimeout(() => {
        timer.current = undefined;
        setValue(null);
      }, forMs);
    }
  }, []);

  useEffect(() => () => window.clearTimeout(timer.current), []);

  return [value, show] as const;
}
