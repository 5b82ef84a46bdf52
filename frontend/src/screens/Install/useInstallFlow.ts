import { useCallback, useEffect, useEffectEvent, useReducer, useRef, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useSingleFlight } from '../../hooks/useSingleFlight';
import { createFrameBatcher } from '../../lib/frameBatcher';
import { invokeOn, type OperationArgs, type OperationName } from '../../operations';
import type { StepEvent } from '../../records';
import { errorFingerprint } from './errorFingerprint';
import {
  initialInstallFlowState,
  installFlowReducer,
  type InstallFlowInputs,
  type InstallMode,
} from './installFlowState';

const isInstallMode = (value: string): value is InstallMode =>
  value === 'cowork' || value === 'standard';

/**
 * The project creation wizard for one template: its state and the actions of its screens. It
 * checks the name's folder, settles a conflict, prepares, starts the run and follows its events,
 * or hands the project to Claude Cowork. One instance lives as long as the dialog.
 */
export function useInstallFlow(inputs: InstallFlowInputs) {
  const connection = useBackend();
  const [state, dispatch] = useReducer(installFlowReducer, inputs, initialInstallFlowState);
  const { templateId } = state;

  // Not drawn, so kept out of the state: whether a start was issued, how to stop listening to the
  // run, and whether Cowork was asked to open for the current result.
  const started = useRef(false);
  const stopListening = useRef<(() => void) | null>(null);
  const coworkOpened = useRef(false);
  const modeChosen = useRef(false);
  // Preparing, settling a conflict and leaving the variables each wait for the back-end: one at
  // a time, so that a double click cannot start a second prepare for the same folder.
  const backEndWork = useSingleFlight();
  // The user asked the current run to stop: its failure is theirs, not a fault worth counting.
  const cancelRequested = useRef(false);
  // Step events reach the state at most once per frame; see frameBatcher.
  const [stepEvents] = useState(() =>
    createFrameBatcher<StepEvent>((events) => dispatch({ type: 'STEP_EVENTS', events })),
  );

  const call = useCallback(
    <K extends OperationName>(name: K, ...args: OperationArgs<K>) =>
      invokeOn(connection, name, ...args),
    [connection],
  );

  const unsubscribe = useCallback(() => {
    stopListening.current?.();
    stopListening.current = null;
    // Events of a run that is no longer followed must not reach the rows of the next one.
    stepEvents.dispose();
  }, [stepEvents]);

  // The mode chosen last time, unless the user picked one before it arrived.
  useEffect(() => {
    call('GetSetting', 'install_mode').then(
      (mode) => {
        if (!modeChosen.current && isInstallMode(mode))
          dispatch({ type: 'SET_INSTALL_MODE', mode });
      },
      () => undefined,
    );
  }, [call]);

  // The dialog closing ends the subscription; the run itself goes on in the back-end.
  useEffect(() => unsubscribe, [unsubscribe]);

  const modeStart = (mode: InstallMode) =>
    dispatch({ type: mode === 'cowork' ? 'COWORK_PREPARE_START' : 'PREPARE_START' });

  const modePrepare = async (mode: InstallMode, projectName: string) => {
    if (mode === 'cowork') {
      const result = await call('PrepareCoworkInstallation', templateId, projectName);
      dispatch({ type: 'COWORK_PREPARE_SUCCESS', ...result });
    } else {
      const preview = await call('PrepareInstallation', templateId, projectName);
      dispatch({
        type: 'PREPARE_SUCCESS',
        projectDir: preview.projectDir,
        envVars: preview.envVars,
        steps: preview.steps,
      });
    }
  };

  /** Shows the mode's preparing screen, then runs `work`; any failure becomes the error screen. */
  const prepareWith = async (mode: InstallMode, work: () => Promise<void>) => {
    modeStart(mode);
    try {
      await work();
    } catch (reason) {
      dispatch({ type: 'PREPARE_ERROR', error: errorMessage(reason) });
    }
  };

  const prepareNow = async () => {
    const { projectName, installMode, failedProjectDir } = state;
    let folder;
    try {
      folder = await call('CheckProjectDir', projectName);
    } catch (reason) {
      dispatch({ type: 'PREPARE_ERROR', error: errorMessage(reason) });
      return;
    }
    if (folder.exists && failedProjectDir !== null && folder.path === failedProjectDir) {
      // Retrying a failed run: its half-built folder goes without a question.
      const { path } = folder;
      await prepareWith(installMode, async () => {
        await call('RemoveProjectDir', path);
        await modePrepare(installMode, projectName);
      });
      return;
    }
    if (folder.exists) {
      dispatch({ type: 'FOLDER_CONFLICT', path: folder.path, hasTaskFile: folder.hasTaskFile });
      return;
    }
    await prepareWith(installMode, () => modePrepare(installMode, projectName));
  };

  const prepare = () => backEndWork.run(prepareNow);

  const resolveConflictRename = () => {
    if (state.conflictPath === null) return;
    dispatch({ type: 'BACK_TO_NAMING' });
  };

  const resolveConflictOverwrite = () => {
    const { conflictPath, installMode, projectName } = state;
    if (conflictPath === null) return Promise.resolve();
    return backEndWork.run(() =>
      prepareWith(installMode, async () => {
        await call('RemoveProjectDir', conflictPath);
        await modePrepare(installMode, projectName);
      }),
    );
  };

  const resolveConflictUseExisting = () => {
    const { conflictPath, installMode } = state;
    if (conflictPath === null) return Promise.resolve();
    return backEndWork.run(() =>
      prepareWith(installMode, async () => {
        if (installMode === 'cowork') {
          const result = await call('PrepareCoworkExistingProject', templateId, conflictPath);
          dispatch({ type: 'COWORK_PREPARE_SUCCESS', ...result });
        } else {
          const preview = await call('PrepareExistingProject', templateId, conflictPath);
          dispatch({
            type: 'PREPARE_SUCCESS',
            projectDir: preview.projectDir,
            envVars: preview.envVars,
            steps: preview.steps,
            existingFolder: true,
          });
        }
      }),
    );
  };

  /**
   * Leaving the variables (Back, or closing the dialog): the folder that this wizard created for
   * the name is taken back while it is still empty. A folder the user had is never touched.
   */
  const releasePreparedFolder = async () => {
    const { phase, projectDir, usesExistingFolder } = state;
    if (phase !== 'configuring' || projectDir === null || usesExistingFolder) return;
    await call('RemoveEmptyProjectDir', projectDir).catch(() => undefined);
  };

  const backToNaming = () =>
    backEndWork.run(async () => {
      await releasePreparedFolder();
      dispatch({ type: 'BACK_TO_NAMING' });
    });

  const start = async () => {
    if (started.current) return;
    started.current = true;
    if (stopListening.current === null) {
      // Listening before the start call, so that no early event is missed.
      const offStep = connection.onBackendEvent('install:step-event', (event) =>
        stepEvents.push(event),
      );
      const offComplete = connection.onBackendEvent('install:complete', (event) => {
        // The completion comes after the run's last step event, and so must its effect.
        stepEvents.flush();
        dispatch({
          type: 'COMPLETE',
          success: event.success,
          error: event.error,
          duration: event.duration,
          logFile: event.logFile,
        });
      });
      stopListening.current = () => {
        offStep();
        offComplete();
      };
    }
    cancelRequested.current = false;
    dispatch({ type: 'EXECUTE_START' });
    // Every variable of the preview, empty ones included.
    const values = Object.fromEntries(
      state.envVarDefs.map(({ name }) => [name, state.envValues[name] ?? '']),
    );
    try {
      await call('StartInstallation', values);
    } catch (reason) {
      started.current = false;
      unsubscribe();
      dispatch({ type: 'PREPARE_ERROR', error: errorMessage(reason) });
    }
  };

  const cancel = () => {
    cancelRequested.current = true;
    call('CancelInstallation').catch(() => undefined);
  };

  const reset = () => {
    started.current = false;
    unsubscribe();
    dispatch({ type: 'RESET' });
  };

  const setInstallMode = (mode: InstallMode) => {
    modeChosen.current = true;
    dispatch({ type: 'SET_INSTALL_MODE', mode });
    call('SetSetting', 'install_mode', mode).catch(() => undefined);
  };

  const setProjectName = useCallback(
    (name: string) => dispatch({ type: 'SET_PROJECT_NAME', name }),
    [],
  );
  const setEnvValue = useCallback(
    (name: string, value: string) => dispatch({ type: 'SET_ENV_VALUE', name, value }),
    [],
  );
  const toggleStepExpand = useCallback(
    (stepId: string) => dispatch({ type: 'TOGGLE_STEP_EXPAND', stepId }),
    [],
  );
  const dismissFeedbackPopup = useCallback(() => dispatch({ type: 'DISMISS_FEEDBACK_POPUP' }), []);

  // A preview without variables starts at once; with variables the button starts the run.
  const startAutomatically = useEffectEvent(() => {
    if (state.phase === 'executing' && state.steps.length > 0 && !started.current) void start();
  });
  useEffect(() => startAutomatically(), [state.phase, state.steps.length]);

  // "Try again" after a failed run comes back to naming with the failed folder known, and goes
  // straight on preparing with the same name.
  const retryAutomatically = useEffectEvent(() => {
    if (state.phase === 'naming' && state.failedProjectDir !== null) void prepare();
  });
  useEffect(() => retryAutomatically(), [state.phase, state.failedProjectDir]);

  // After a run: a success clears the failure counts; a repeated failure offers a report.
  const afterRun = useEffectEvent(() => {
    if (state.success) {
      call('ClearErrorFingerprints').catch(() => undefined);
      return;
    }
    // Only failures count towards the error report's offer; a cancelled run is no failure.
    if (cancelRequested.current) return;
    call('RecordErrorFingerprint', errorFingerprint(state.steps)).then(
      (seen) => {
        if (seen >= 2) dispatch({ type: 'SHOW_FEEDBACK_POPUP' });
      },
      () => undefined,
    );
  });
  useEffect(() => {
    if (state.phase === 'complete') afterRun();
  }, [state.phase]);

  // The Cowork hand-off: once per result.
  const openCowork = useEffectEvent(() => {
    if (state.phase === 'naming') coworkOpened.current = false;
    if (state.phase !== 'cowork-complete' || state.projectDir === null || coworkOpened.current) {
      return;
    }
    coworkOpened.current = true;
    call('OpenCowork', state.projectDir, state.coworkPrompt ?? '', state.coworkSlug ?? '').catch(
      (reason: unknown) => dispatch({ type: 'COWORK_OPEN_ERROR', error: errorMessage(reason) }),
    );
  });
  useEffect(() => openCowork(), [state.phase, state.projectDir]);

  return {
    state,
    /** Back-end work started by a button is under way: the buttons wait. */
    busy: backEndWork.busy,
    setProjectName,
    setInstallMode,
    prepare,
    resolveConflictRename,
    resolveConflictOverwrite,
    resolveConflictUseExisting,
    backToNaming,
    releasePreparedFolder,
    setEnvValue,
    start,
    cancel,
    toggleStepExpand,
    reset,
    dismissFeedbackPopup,
  };
}

export type InstallFlow = ReturnType<typeof useInstallFlow>;
