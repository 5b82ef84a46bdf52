import { useCallback, useEffect, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useTransientValue } from '../../hooks/useTransientValue';
import { invokeOn } from '../../operations';
import type { ProcessInfo } from '../../records';

/** The processes the application started, refreshed on demand (never polled), and stopping them. */
export function useBackgroundProcesses() {
  const connection = useBackend();
  const [processes, setProcesses] = useState<ProcessInfo[]>([]);
  const [loading, setLoading] = useState(true);
  const [message, showMessage] = useTransientValue<string>();
  const [stoppingAll, setStoppingAll] = useState(false);
  const [stoppingKey, setStoppingKey] = useState<string | null>(null);

  /** Never rejects: a failed load keeps the last list. */
  const fetchProcesses = useCallback(
    () =>
      invokeOn(connection, 'GetTrackedProcesses').then(
        (list) => {
          setProcesses(list);
          setLoading(false);
        },
        (reason: unknown) => {
          console.error('Failed to load processes:', errorMessage(reason));
          setLoading(false);
        },
      ),
    [connection],
  );

  useEffect(() => {
    void fetchProcesses();
  }, [fetchProcesses]);

  const refresh = () => {
    setLoading(true);
    void fetchProcesses();
  };

  const stopProject = async (key: string) => {
    setStoppingKey(key);
    try {
      await invokeOn(connection, 'KillProjectProcesses', key);
      await fetchProcesses();
    } catch (reason) {
      console.error('Failed to stop project:', errorMessage(reason));
    }
    setStoppingKey(null);
  };

  const stopAll = async () => {
    setStoppingAll(true);
    showMessage(null);
    try {
      await invokeOn(connection, 'KillAllProcesses');
      await fetchProcesses();
      showMessage('All background processes have been stopped.', 4000);
    } catch (reason) {
      showMessage(`Failed: ${errorMessage(reason)}`);
    }
    setStoppingAll(false);
  };

  return {
    processes,
    loading,
    refresh,
    message,
    stoppingAll,
    stoppingKey,
    stopProject,
    stopAll,
  };
}
