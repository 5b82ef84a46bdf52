// The project creation wizard's state and every change it can go through. The hook
// (useInstallFlow) talks to the back-end and dispatches these actions; this file decides nothing
// by itself beyond applying them. Each phase holds only what its screen shows or what the next
// step needs.

import type { EnvVarSummary, StepEvent, StepSummary } from '../../records';
import {
  applyEventToRow,
  expandFailedRows,
  markServerReady,
  nullWhenEmpty,
  pendingRows,
  RowEditor,
  toggleRow,
  type StepRowData,
} from '../RunProgress/stepRows';

export type InstallMode = 'cowork' | 'standard';

export interface InstallFlowInputs {
  templateId: number;
  /** The template's path in its repository; its last element is offered as the project name. */
  defaultProjectName: string;
}

/** What every phase keeps. */
interface Kept {
  projectName: string;
  /** The folder of the last failed run: "Try again" removes it without asking. */
  failedProjectDir: string | null;
}

/** A prepared project: its folder and a row for each of its steps. */
interface Prepared {
  projectDir: string;
  steps: StepRowData[];
  /**
   * The run uses a folder the user already had ("Use existing folder"): a failure there never
   * makes it a folder that "Try again" removes, since it holds the user's own files.
   */
  usesExistingFolder: boolean;
}

export type InstallFlowState = Kept &
  (
    | { phase: 'naming' }
    | { phase: 'preparing' }
    | { phase: 'cowork-preparing' }
    | { phase: 'folder-conflict'; conflictPath: string; conflictHasTaskFile: boolean }
    | (Prepared & {
        phase: 'configuring';
        envVarDefs: EnvVarSummary[];
        envValues: Record<string, string>;
      })
    | (Prepared & {
        phase: 'executing';
        xcodeInstalling: boolean;
        /** The user asked the run to stop: its failure is theirs, not a fault worth counting. */
        cancelRequested: boolean;
      })
    | {
        phase: 'complete';
        projectDir: string;
        steps: StepRowData[];
        success: boolean;
        error: string | null;
        /** Duration text as the back-end wrote it. */
        duration: string | null;
        /** The finished run's full log, when it wrote one. */
        logFile: string | null;
        /** The same failure came back: an error report is offered. */
        showFeedbackPopup: boolean;
      }
    | { phase: 'error'; error: string }
    | { phase: 'cowork-complete'; projectDir: string; coworkOpenError: string | null }
  );

export type InstallPhase = InstallFlowState['phase'];

export type InstallFlowAction =
  | { type: 'SET_PROJECT_NAME'; name: string }
  | { type: 'PREPARE_START' }
  | {
      type: 'PREPARE_SUCCESS';
      projectDir: string;
      envVars: EnvVarSummary[];
      steps: Pick<StepSummary, 'id' | 'name'>[];
      /** Prepared in a folder that existed before (PrepareExistingProject). */
      existingFolder?: boolean;
    }
  | { type: 'PREPARE_ERROR'; error: string }
  | { type: 'FOLDER_CONFLICT'; path: string; hasTaskFile: boolean }
  | { type: 'BACK_TO_NAMING' }
  | { type: 'SET_ENV_VALUE'; name: string; value: string }
  | { type: 'EXECUTE_START' }
  | { type: 'CANCEL_REQUESTED' }
  | { type: 'STEP_EVENT'; event: StepEvent }
  /** The events of one animation frame, in arrival order: the same as one STEP_EVENT each. */
  | { type: 'STEP_EVENTS'; events: readonly StepEvent[] }
  | { type: 'COMPLETE'; success: boolean; error?: string; duration?: string; logFile?: string }
  /** A step's development server answers; this may come after the run's completion. */
  | { type: 'SERVER_READY'; stepId: string; url: string }
  | { type: 'TOGGLE_STEP_EXPAND'; stepId: string }
  | { type: 'RESET' }
  | { type: 'SHOW_FEEDBACK_POPUP' }
  | { type: 'DISMISS_FEEDBACK_POPUP' }
  | { type: 'COWORK_PREPARE_START' }
  | { type: 'COWORK_PREPARE_SUCCESS'; projectDir: string }
  | { type: 'COWORK_OPEN_ERROR'; error: string };

/**
 * The name first offered for a project: the last element of the template's path in its
 * repository ("templates/python-api" gives "python-api"), since a project name is one folder.
 */
export function proposedProjectName(templatePath: string): string {
  const elements = templatePath.split('/').filter((element) => element !== '');
  return elements.at(-1) ?? '';
}

export function initialInstallFlowState(defaultProjectName: string): InstallFlowState {
  return {
    phase: 'naming',
    projectName: proposedProjectName(defaultProjectName),
    failedProjectDir: null,
  };
}

/**
 * Applies events to the rows in order. Messages without a step belong to the step that is
 * running; the Xcode watcher's notices switch the Xcode banner.
 */
export function applyStepEvents(
  rows: readonly StepRowData[],
  xcodeInstalling: boolean,
  events: readonly StepEvent[],
): { steps: StepRowData[]; xcodeInstalling: boolean } {
  const editor = new RowEditor(rows);
  for (const event of events) {
    const output = event.output ?? '';
    const index = event.step_id ? editor.indexOf(event.step_id) : undefined;
    if (index !== undefined) applyEventToRow(editor, index, event);
    if (!event.step_id && output !== '') {
      const running = editor.rows.findIndex((row) => row.status === 'running');
      if (running !== -1) editor.appendLine(running, output);
    }
    if (event.type === 'notice' && output !== '') {
      if (output.includes('xcode-clt-install:')) xcodeInstalling = true;
      else if (output.includes('xcode-clt-complete:')) xcodeInstalling = false;
    }
  }
  return { steps: editor.result(), xcodeInstalling };
}

export function installFlowReducer(
  state: InstallFlowState,
  action: InstallFlowAction,
): InstallFlowState {
  const kept: Kept = { projectName: state.projectName, failedProjectDir: state.failedProjectDir };
  switch (action.type) {
    case 'SET_PROJECT_NAME':
      return { ...state, projectName: action.name };
    case 'PREPARE_START':
      return { ...kept, phase: 'preparing' };
    case 'COWORK_PREPARE_START':
      return { ...kept, phase: 'cowork-preparing' };
    case 'PREPARE_SUCCESS': {
      const prepared = {
        ...kept,
        failedProjectDir: null,
        projectDir: action.projectDir,
        steps: pendingRows(action.steps),
        usesExistingFolder: action.existingFolder === true,
      };
      if (action.envVars.length === 0) {
        return { ...prepared, phase: 'executing', xcodeInstalling: false, cancelRequested: false };
      }
      return {
        ...prepared,
        phase: 'configuring',
        envVarDefs: action.envVars,
        envValues: Object.fromEntries(
          action.envVars.map((variable) => [variable.name, variable.default ?? '']),
        ),
      };
    }
    case 'PREPARE_ERROR':
      return { ...kept, phase: 'error', error: action.error };
    case 'FOLDER_CONFLICT':
      return {
        ...kept,
        phase: 'folder-conflict',
        conflictPath: action.path,
        conflictHasTaskFile: action.hasTaskFile,
      };
    case 'BACK_TO_NAMING':
    case 'RESET':
      // What was prepared or run for the old name goes; the name and a failed folder stay.
      return { ...kept, phase: 'naming' };
    case 'SET_ENV_VALUE':
      if (state.phase !== 'configuring') return state;
      return { ...state, envValues: { ...state.envValues, [action.name]: action.value } };
    case 'EXECUTE_START':
      if (state.phase === 'executing') return { ...state, cancelRequested: false };
      if (state.phase !== 'configuring') return state;
      return {
        ...kept,
        phase: 'executing',
        projectDir: state.projectDir,
        steps: state.steps,
        usesExistingFolder: state.usesExistingFolder,
        xcodeInstalling: false,
        cancelRequested: false,
      };
    case 'CANCEL_REQUESTED':
      return state.phase === 'executing' ? { ...state, cancelRequested: true } : state;
    case 'STEP_EVENT':
    case 'STEP_EVENTS': {
      if (state.phase !== 'executing' && state.phase !== 'complete') return state;
      const events = action.type === 'STEP_EVENT' ? [action.event] : action.events;
      const xcodeBefore = state.phase === 'executing' && state.xcodeInstalling;
      const applied = applyStepEvents(state.steps, xcodeBefore, events);
      if (state.phase === 'complete') {
        // Late lines still reach their rows; the Xcode banner is over with the run.
        return applied.steps === state.steps ? state : { ...state, steps: applied.steps };
      }
      if (applied.steps === state.steps && applied.xcodeInstalling === xcodeBefore) return state;
      return { ...state, ...applied };
    }
    case 'COMPLETE':
      if (state.phase !== 'executing') return state;
      return {
        ...kept,
        failedProjectDir: action.success || state.usesExistingFolder ? null : state.projectDir,
        phase: 'complete',
        projectDir: state.projectDir,
        steps: expandFailedRows(state.steps),
        success: action.success,
        error: nullWhenEmpty(action.error),
        duration: nullWhenEmpty(action.duration),
        logFile: nullWhenEmpty(action.logFile),
        showFeedbackPopup: false,
      };
    case 'SERVER_READY': {
      if (state.phase !== 'executing' && state.phase !== 'complete') return state;
      const steps = markServerReady(state.steps, action.stepId, action.url);
      return steps === state.steps ? state : { ...state, steps };
    }
    case 'TOGGLE_STEP_EXPAND':
      if (state.phase !== 'executing' && state.phase !== 'complete') return state;
      return { ...state, steps: toggleRow(state.steps, action.stepId) };
    case 'SHOW_FEEDBACK_POPUP':
    case 'DISMISS_FEEDBACK_POPUP':
      if (state.phase !== 'complete') return state;
      return { ...state, showFeedbackPopup: action.type === 'SHOW_FEEDBACK_POPUP' };
    case 'COWORK_PREPARE_SUCCESS':
      return {
        ...kept,
        failedProjectDir: null,
        phase: 'cowork-complete',
        projectDir: action.projectDir,
        coworkOpenError: null,
      };
    case 'COWORK_OPEN_ERROR':
      if (state.phase !== 'cowork-complete') return state;
      return { ...state, coworkOpenError: action.error };
  }
}
