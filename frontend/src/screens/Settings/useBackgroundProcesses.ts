import { useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useQuery } from '../../hooks/useQuery';
import { useTransientValue } from '../../hooks/useTransientValue';
import { invokeOn } from '../../operations';

/** The processes the application started, refreshed on demand (never polled), and stopping them. */
export function useBackgroundProcesses() {
  const connection = useBackend();
  // A failed read keeps the last list.
  const tracked = useQuery('GetTrackedProcesses', [], {
    onFailure: (failure) => console.error('Failed to load processes:', failure),
  });
  const [message, showMessage] = useTransientValue<string>();
  const [stoppingAll, setStoppingAll] = useState(false);
  const [stoppingKey, setStoppingKey] = useState<string | null>(null);

  const stopProject = async (key: string) => {
    setStoppingKey(key);
    try {
      await invokeOn(connection, 'KillProjectProcesses', key);
      await tracked.reload();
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
      await tracked.reload();
      showMessage('All background processes have been stopped.', 4000);
    } catch (reason) {
      showMessage(`Failed: ${errorMessage(reason)}`);
    }
    setStoppingAll(false);
  };

  return {
    processes: tracked.data ?? [],
    loading: tracked.loading,
    refresh: () => void tracked.reload(),
    message,
    stoppingAll,
    stoppingKey,
    stopProject,
    stopAll,
  };
}
