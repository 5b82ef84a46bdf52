import { useEffect, useLayoutEffect, useState } from 'react';
import { RunFollower, type RunHandlers, type RunName } from '../lib/runFollower';
import { useBackend } from './useBackend';

/**
 * Follows one back-end run at a time for the calling component (see RunFollower): `follow`
 * listens, then starts the run. The handlers may change from render to render. When the
 * component goes away, listening ends and `onAbandon` hears of a run that may still be going.
 */
export function useRunEvents(run: RunName, handlers: RunHandlers): RunFollower {
  const connection = useBackend();
  const [follower] = useState(() => new RunFollower(connection, run, handlers));
  useLayoutEffect(() => {
    follower.setHandlers(handlers);
  });
  useEffect(() => {
    follower.attach();
    return () => follower.detach();
  }, [follower]);
  return follower;
}
