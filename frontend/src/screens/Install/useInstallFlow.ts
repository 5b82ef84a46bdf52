import { useCallback } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useLatestReducer } from '../../hooks/useLatestReducer';
import { useRunEvents } from '../../hooks/useRunEvents';
import { useSetting } from '../../hooks/useSetting';
import { useSingleFlight } from '../../hooks/useSingleFlight';
import { invokeOn, type OperationArgs, type OperationName } from '../../operations';
import type { CoworkInstallResult, InstallCompleteEvent, InstallPreview } from '../../records';
import { settingKeys } from '../../settingKeys';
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
 * or hands the project to Claude Cowork. One instance lives as long as the dialog; the run
 * itself goes on in the back-end when the dialog closes.
 *
 * Each action makes its follow-up calls itself, reading the state its own dispatches made
 * (`latest`), rather than leaving them to effects that watch the phase.
 */
export function useInstallFlow({ templateId, defaultProjectName }: InstallFlowInputs) {
  const connection = useBackend();
  const [state, dispatch, latest] = useLatestReducer(
    installFlowReducer,
    defaultProjectName,
    initialInstallFlowState,
  );
  // The mode chosen last time, unless the user picks one before it arrives.
  const modeSetting = useSetting(settingKeys.installMode);
  const installMode: InstallMode = isInstallMode(modeSetting.value) ? modeSetting.value : 'cowork';
  // Preparing, settling a conflict and leaving the variables each wait for the back-end: one at
  // a time, so that a double click cannot start a second prepare for the same folder.
  const backEndWork = useSingleFlight();

  const call = useCallback(
    <K extends OperationName>(name: K, ...args: OperationArgs<K>) =>
      invokeOn(connection, name, ...args),
    [connection],
  );

  /** After a run: a success clears the failure counts; a repeated failure offers a report. */
  const finishRun = (event: InstallCompleteEvent) => {
    const running = latest();
    if (running.phase !== 'executing') return;
    dispatch({
      type: 'COMPLETE',
      success: event.success,
      error: event.error,
      duration: event.duration,
      logFile: event.logFile,
    });
    const finished = latest();
    if (finished.phase !== 'complete') return;
    if (finished.success) {
      call('ClearErrorFingerprints').catch(() => undefined);
      return;
    }
    // Only failures count towards the error report's offer; a cancelled run is no failure.
    if (running.cancelRequested) return;
    call('RecordErrorFingerprint', errorFingerprint(finished.steps)).then(
      (seen) => {
        if (seen >= 2) dispatch({ type: 'SHOW_FEEDBACK_POPUP' });
      },
      () => undefined,
    );
  };

  const runEvents = useRunEvents('install', {
    onSteps: (events) => dispatch({ type: 'STEP_EVENTS', events }),
    onComplete: finishRun,
    onServerReady: (event) =>
      dispatch({ type: 'SERVER_READY', stepId: event.step_id, url: event.url }),
  });

  const start = async (values: Record<string, string>) => {
    try {
      await runEvents.follow(() => {
        dispatch({ type: 'EXECUTE_START' });
        return call('StartInstallation', values);
      });
    } catch (reason) {
      dispatch({ type: 'PREPARE_ERROR', error: errorMessage(reason) });
    }
  };

  const prepared = (preview: InstallPreview, existingFolder: boolean) => {
    dispatch({
      type: 'PREPARE_SUCCESS',
      projectDir: preview.projectDir,
      envVars: preview.envVars,
      steps: preview.steps,
      existingFolder,
    });
    // A preview without variables starts at once; with variables the button starts the run.
    if (preview.envVars.length === 0 && preview.steps.length > 0) void start({});
  };

  /** The project is ready for Cowork, which is asked to open it once. */
  const handedOver = (result: CoworkInstallResult) => {
    dispatch({ type: 'COWORK_PREPARE_SUCCESS', projectDir: result.projectDir });
    call('OpenCowork', result.projectDir, result.prompt, result.slug).catch((reason: unknown) =>
      dispatch({ type: 'COWORK_OPEN_ERROR', error: errorMessage(reason) }),
    );
  };

  const modePrepare = async (mode: InstallMode, projectName: string) => {
    if (mode === 'cowork') {
      handedOver(await call('PrepareCoworkInstallation', templateId, projectName));
    } else {
      prepared(await call('PrepareInstallation', templateId, projectName), false);
    }
  };

  /** Shows the mode's preparing screen, then runs `work`; any failure becomes the error screen. */
  const prepareWith = async (mode: InstallMode, work: () => Promise<void>) => {
    dispatch({ type: mode === 'cowork' ? 'COWORK_PREPARE_START' : 'PREPARE_START' });
    try {
      await work();
    } catch (reason) {
      dispatch({ type: 'PREPARE_ERROR', error: errorMessage(reason) });
    }
  };

  const prepareNow = async () => {
    const { projectName, failedProjectDir } = latest();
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
    if (latest().phase === 'folder-conflict') dispatch({ type: 'BACK_TO_NAMING' });
  };

  const resolveConflictOverwrite = () => {
    const current = latest();
    if (current.phase !== 'folder-conflict') return Promise.resolve();
    const { conflictPath, projectName } = current;
    return backEndWork.run(() =>
      prepareWith(installMode, async () => {
        await call('RemoveProjectDir', conflictPath);
        await modePrepare(installMode, projectName);
      }),
    );
  };

  const resolveConflictUseExisting = () => {
    const current = latest();
    if (current.phase !== 'folder-conflict') return Promise.resolve();
    const { conflictPath } = current;
    return backEndWork.run(() =>
      prepareWith(installMode, async () => {
        if (installMode === 'cowork') {
          handedOver(await call('PrepareCoworkExistingProject', templateId, conflictPath));
        } else {
          prepared(await call('PrepareExistingProject', templateId, conflictPath), true);
        }
      }),
    );
  };

  /**
   * Leaving the variables (Back, or closing the dialog): the folder that this wizard created for
   * the name is taken back while it is still empty. A folder the user had is never touched.
   */
  const releasePreparedFolder = async () => {
    const current = latest();
    if (current.phase !== 'configuring' || current.usesExistingFolder) return;
    await call('RemoveEmptyProjectDir', current.projectDir).catch(() => undefined);
  };

  const backToNaming = () =>
    backEndWork.run(async () => {
      await releasePreparedFolder();
      dispatch({ type: 'BACK_TO_NAMING' });
    });

  /** Starts the prepared run with every variable of the preview, empty ones included. */
  const startConfigured = () => {
    const current = latest();
    if (current.phase !== 'configuring') return Promise.resolve();
    const { envVarDefs, envValues } = current;
    return start(Object.fromEntries(envVarDefs.map(({ name }) => [name, envValues[name] ?? ''])));
  };

  const cancel = () => {
    dispatch({ type: 'CANCEL_REQUESTED' });
    call('CancelInstallation').catch(() => undefined);
  };

  /**
   * Back to naming ("Try again"). After a failed run the name is known and its folder goes
   * without a question, so preparing starts again at once.
   */
  const reset = () => {
    runEvents.stop();
    dispatch({ type: 'RESET' });
    if (latest().failedProjectDir !== null) void prepare();
  };

  const setProjectName = useCallback(
    (name: string) => dispatch({ type: 'SET_PROJECT_NAME', name }),
    [dispatch],
  );
  const setEnvValue = useCallback(
    (name: string, value: string) => dispatch({ type: 'SET_ENV_VALUE', name, value }),
    [dispatch],
  );
  const toggleStepExpand = useCallback(
    (stepId: string) => dispatch({ type: 'TOGGLE_STEP_EXPAND', stepId }),
    [dispatch],
  );
  const dismissFeedbackPopup = useCallback(
    () => dispatch({ type: 'DISMISS_FEEDBACK_POPUP' }),
    [dispatch],
  );

  return {
    state,
    installMode,
    /** Back-end work started by a button is under way: the buttons wait. */
    busy: backEndWork.busy,
    setProjectName,
    setInstallMode: modeSetting.choose,
    prepare,
    resolveConflictRename,
    resolveConflictOverwrite,
    resolveConflictUseExisting,
    backToNaming,
    releasePreparedFolder,
    setEnvValue,
    start: startConfigured,
    cancel,
    toggleStepExpand,
    reset,
    dismissFeedbackPopup,
  };
}

export type InstallFlow = ReturnType<typeof useInstallFlow>;
