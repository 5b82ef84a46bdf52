import { useCallback, useEffect, useReducer, useRef, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { createFrameBatcher } from '../../lib/frameBatcher';
import { invokeOn } from '../../operations';
import type { OpenWithCompleteEvent, StepEvent } from '../../records';
import { initialOpenWithState, openWithReducer } from './openWithState';

/**
 * Opens a project in a coding tool and follows the run: the known tools, the run's rows and its
 * outcome. A run still going when the owner goes away is cancelled.
 */
export function useOpenWith() {
  const connection = useBackend();
  const [state, dispatch] = useReducer(openWithReducer, initialOpenWithState);

  const stopListening = useRef<(() => void) | null>(null);
  // A RunCodeTool call is unanswered: the run's rows do not exist yet.
  const awaitingRows = useRef(false);
  // The run's events that overtook the RunCodeTool answer (often all of them: a tool opens
  // quickly), applied in order once the rows exist.
  const earlyEvents = useRef<StepEvent[]>([]);
  const earlyCompletion = useRef<OpenWithCompleteEvent | null>(null);
  // A run of ours may still be going in the back-end.
  const ownRunActive = useRef(false);
  const disposed = useRef(false);
  // Step events reach the state at most once per frame; see frameBatcher.
  const [stepEvents] = useState(() =>
    createFrameBatcher<StepEvent>((events) => dispatch({ type: 'STEP_EVENTS', events })),
  );

  const cancelRun = useCallback(() => {
    invokeOn(connection, 'CancelCodeTool').catch(() => undefined);
  }, [connection]);

  const unsubscribe = useCallback(() => {
    stopListening.current?.();
    stopListening.current = null;
    stepEvents.dispose();
  }, [stepEvents]);

  useEffect(() => {
    invokeOn(connection, 'GetCodeTools').then(
      (tools) =>
        dispatch({
          type: 'SET_TOOLS',
          tools: tools.map(({ key, displayName, description }) => ({
            key,
            displayName,
            description,
          })),
        }),
      () => undefined,
    );
  }, [connection]);

  // The dialog closing stops a tool run that is still under way.
  useEffect(() => {
    disposed.current = false;
    return () => {
      disposed.current = true;
      unsubscribe();
      if (ownRunActive.current) {
        ownRunActive.current = false;
        cancelRun();
      }
    };
  }, [unsubscribe, cancelRun]);

  const complete = (event: OpenWithCompleteEvent) => {
    ownRunActive.current = false;
    dispatch({
      type: 'COMPLETE',
      success: event.success,
      error: event.error,
      duration: event.duration,
      logFile: event.logFile,
    });
  };

  const run = async (toolKey: string, toolDisplayName: string, projectDir: string) => {
    // A second choice while the first is unanswered would only be refused as a busy back-end.
    if (awaitingRows.current) return;
    if (stopListening.current === null) {
      const offStep = connection.onBackendEvent('openwith:step-event', (event) => {
        if (awaitingRows.current) earlyEvents.current.push(event);
        else stepEvents.push(event);
      });
      const offComplete = connection.onBackendEvent('openwith:complete', (event) => {
        // The completion comes after the run's last step event, and so must its effect.
        stepEvents.flush();
        if (awaitingRows.current) earlyCompletion.current = event;
        else complete(event);
      });
      stopListening.current = () => {
        offStep();
        offComplete();
      };
    }
    awaitingRows.current = true;
    earlyEvents.current = [];
    earlyCompletion.current = null;
    ownRunActive.current = true;
    try {
      const steps = await invokeOn(connection, 'RunCodeTool', toolKey, projectDir);
      awaitingRows.current = false;
      const events = earlyEvents.current;
      earlyEvents.current = [];
      if (disposed.current) {
        // Closed while the run was starting: it must not go on unseen.
        cancelRun();
        return;
      }
      dispatch({ type: 'RUN_START', toolKey, toolDisplayName, steps });
      if (events.length > 0) dispatch({ type: 'STEP_EVENTS', events });
      const early = earlyCompletion.current;
      earlyCompletion.current = null;
      if (early) complete(early);
    } catch (reason) {
      awaitingRows.current = false;
      earlyEvents.current = [];
      ownRunActive.current = false;
      unsubscribe();
      dispatch({ type: 'ERROR', error: errorMessage(reason) });
    }
  };

  const reset = () => {
    if (awaitingRows.current) return;
    unsubscribe();
    dispatch({ type: 'RESET' });
  };

  const toggleStepExpand = useCallback(
    (stepId: string) => dispatch({ type: 'TOGGLE_STEP_EXPAND', stepId }),
    [],
  );

  return { state, run, cancel: cancelRun, toggleStepExpand, reset };
}

export type OpenWith = ReturnType<typeof useOpenWith>;
