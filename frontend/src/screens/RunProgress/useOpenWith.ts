import { useCallback, useReducer } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useQuery } from '../../hooks/useQuery';
import { useRunEvents } from '../../hooks/useRunEvents';
import { invokeOn } from '../../operations';
import { initialOpenWithState, openWithReducer } from './openWithState';

/**
 * Opens a project in a coding tool and follows the run: the known tools, the run's rows and its
 * outcome. A run still going when the owner goes away is cancelled.
 */
export function useOpenWith() {
  const connection = useBackend();
  const [state, dispatch] = useReducer(openWithReducer, initialOpenWithState);
  const tools = useQuery('GetCodeTools', []);

  const cancelRun = useCallback(() => {
    invokeOn(connection, 'CancelCodeTool').catch(() => undefined);
  }, [connection]);

  const runEvents = useRunEvents('openwith', {
    onSteps: (events) => dispatch({ type: 'STEP_EVENTS', events }),
    onComplete: (event) =>
      dispatch({
        type: 'COMPLETE',
        success: event.success,
        error: event.error,
        duration: event.duration,
        logFile: event.logFile,
      }),
    onServerReady: (event) =>
      dispatch({ type: 'SERVER_READY', stepId: event.step_id, url: event.url }),
    // The dialog closing stops a tool run that is still under way.
    onAbandon: cancelRun,
  });

  const run = async (toolKey: string, toolDisplayName: string, projectDir: string) => {
    try {
      // The run's rows come with the answer; its events that overtook the answer wait for them.
      await runEvents.follow(
        () => invokeOn(connection, 'RunCodeTool', toolKey, projectDir),
        (steps) => dispatch({ type: 'RUN_START', toolKey, toolDisplayName, steps }),
      );
    } catch (reason) {
      dispatch({ type: 'ERROR', error: errorMessage(reason) });
    }
  };

  const reset = () => {
    // A run whose rows are still to come is not forgotten halfway.
    if (runEvents.starting) return;
    runEvents.stop();
    dispatch({ type: 'RESET' });
  };

  const toggleStepExpand = useCallback(
    (stepId: string) => dispatch({ type: 'TOGGLE_STEP_EXPAND', stepId }),
    [],
  );

  return { state, tools: tools.data ?? [], run, cancel: cancelRun, toggleStepExpand, reset };
}

export type OpenWith = ReturnType<typeof useOpenWith>;
