import { useEffect, useEffectEvent } from 'react';
import type { BackendEventName, BackendEvents } from '../records';
import { useBackend } from './useBackend';

/**
 * Runs `handler` for every delivery of the named event while the calling component is mounted.
 * The handler may change from render to render without renewing the subscription.
 */
export function useBackendEvent<K extends BackendEventName>(
  name: K,
  handler: (payload: BackendEvents[K]) => void,
): void {
  const connection = useBackend();
  const onEvent = useEffectEvent(handler);
  useEffect(
    () => connection.onBackendEvent(name, (payload) => onEvent(payload)),
    [connection, name],
  );
}
