import { useCallback, useRef, useState } from 'react';
import { invokeOn } from '../operations';
import { useBackend } from './useBackend';
import { useQuery } from './useQuery';

/**
 * A stored choice of the user's (a mode, a tool): the stored value once it is read, "" before
 * that or when it cannot be read. `choose` shows and stores a new value at once; a read that was
 * under way when the user chose does not undo the choice. `reread` asks again, and a non-empty
 * answer replaces any earlier choice, since another screen may have stored a newer one.
 */
export function useSetting(key: string) {
  const connection = useBackend();
  const stored = useQuery('GetSetting', [key]);
  const [choice, setChoice] = useState<string | null>(null);
  // Counts the choices, so that a read can tell whether one was made while it was under way.
  const choices = useRef(0);

  const choose = useCallback(
    (value: string) => {
      choices.current += 1;
      setChoice(value);
      // A failure only loses the preference.
      invokeOn(connection, 'SetSetting', key, value).catch(() => undefined);
    },
    [connection, key],
  );

  const { reload } = stored;
  const reread = useCallback(async () => {
    const choicesBefore = choices.current;
    const outcome = await reload();
    if (outcome.ok && outcome.answer !== '' && choices.current === choicesBefore) setChoice(null);
  }, [reload]);

  return { value: choice ?? stored.data ?? '', settled: stored.settled, choose, reread };
}
