// The project creation wizard's state and every change it can go through. The hook
// (useInstallFlow) talks to the back-end and dispatches these actions; this file decides nothing
// by itself beyond applying them.

import type { EnvVarSummary, StepEvent, StepSummary } from '../../records';
import {
  applyEventToRow,
  expandFailedRows,
  nullWhenEmpty,
  pendingRows,
  RowEditor,
  toggleRow,
  type StepRowData,
} from '../RunProgress/stepRows';

export type InstallMode = 'cowork' | 'standard';

export type InstallPhase =
  | 'naming'
  | 'preparing'
  | 'folder-conflict'
  | 'configuring'
  | 'executing'
  | 'complete'
  | 'error'
  | 'cowork-preparing'
  | 'cowork-complete';

export interface InstallFlowInputs {
  templateId: number;
  /** The template's path in its repository; its last element is offered as the project name. */
  defaultProjectName: string;
}

export interface InstallFlowState {
  phase: InstallPhase;
  templateId: number;
  defaultProjectName: string;
  projectName: string;
  installMode: InstallMode;
  projectDir: string | null;
  envVarDefs: EnvVarSummary[];
  envValues: Record<string, string>;
  steps: StepRowData[];
  error: string | null;
  success: boolean | null;
  /** Duration text as the back-end wrote it. */
  duration: string | null;
  /** The finished run's full log, when it wrote one. */
  logFile: string | null;
  conflictPath: string | null;
  conflictHasTaskFile: boolean;
  /** The folder of the last failed run: "Try again" removes it without asking. */
  failedProjectDir: string | null;
  /**
   * The run uses a folder the user already had ("Use existing folder"): a failure there never
   * makes it a folder that "Try again" removes, since it holds the user's own files.
   */
  usesExistingFolder: boolean;
  showFeedbackPopup: boolean;
  xcodeInstalling: boolean;
  coworkPrompt: string | null;
  coworkSlug: string | null;
  coworkOpenError: string | null;
}

export type InstallFlowAction =
  | { type: 'SET_PROJECT_NAME'; name: string }
  | { type: 'SET_INSTALL_MODE'; mode: InstallMode }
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
  | { type: 'STEP_EVENT'; event: StepEvent }
  /** The events of one animation frame, in arrival order: the same as one STEP_EVENT each. */
  | { type: 'STEP_EVENTS'; events: readonly StepEvent[] }
  | { type: 'COMPLETE'; success: boolean; error?: string; duration?: string; logFile?: string }
  | { type: 'TOGGLE_STEP_EXPAND'; stepId: string }
  | { type: 'RESET' }
  | { type: 'SHOW_FEEDBACK_POPUP' }
  | { type: 'DISMISS_FEEDBACK_POPUP' }
  | { type: 'COWORK_PREPARE_START' }
  | { type: 'COWORK_PREPARE_SUCCESS'; projectDir: string; prompt: string; slug: string }
  | { type: 'COWORK_OPEN_ERROR'; error: string };

/**
 * The name first offered for a project: the last element of the template's path in its
 * repository ("templates/python-api" gives "python-api"), since a project name is one folder.
 */
export function proposedProjectName(templatePath: string): string {
  const elements = templatePath.split('/').filter((element) => element !== '');
  return elements.at(-1) ?? '';
}

export function initialInstallFlowState({
  templateId,
  defaultProjectName,
}: InstallFlowInputs): InstallFlowState {
  return {
    phase: 'naming',
    templateId,
    defaultProjectName,
    projectName: proposedProjectName(defaultProjectName),
    installMode: 'cowork',
    projectDir: null,
    envVarDefs: [],
    envValues: {},
    steps: [],
    error: null,
    success: null,
    duration: null,
    logFile: null,
    conflictPath: null,
    conflictHasTaskFile: false,
    failedProjectDir: null,
    usesExistingFolder: false,
    showFeedbackPopup: false,
    xcodeInstalling: false,
    coworkPrompt: null,
    coworkSlug: null,
    coworkOpenError: null,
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
  switch (action.type) {
    case 'SET_PROJECT_NAME':
      return { ...state, projectName: action.name };
    case 'SET_INSTALL_MODE':
      return { ...state, installMode: action.mode };
    case 'PREPARE_START':
      return { ...state, phase: 'preparing', error: null };
    case 'PREPARE_SUCCESS':
      return {
        ...state,
        envValues: Object.fromEntries(
          action.envVars.map((variable) => [variable.name, variable.default ?? '']),
        ),
        steps: pendingRows(action.steps),
        phase: action.envVars.length > 0 ? 'configuring' : 'executing',
        projectDir: action.projectDir,
        envVarDefs: action.envVars,
        failedProjectDir: null,
        usesExistingFolder: action.existingFolder === true,
      };
    case 'PREPARE_ERROR':
      return { ...state, phase: 'error', error: action.error };
    case 'FOLDER_CONFLICT':
      return {
        ...state,
        phase: 'folder-conflict',
        conflictPath: action.path,
        conflictHasTaskFile: action.hasTaskFile,
      };
    case 'BACK_TO_NAMING':
      // From the conflict or the variables: what was prepared for the old name goes with it.
      return {
        ...state,
        phase: 'naming',
        conflictPath: null,
        conflictHasTaskFile: false,
        projectDir: null,
        envVarDefs: [],
        envValues: {},
        steps: [],
        usesExistingFolder: false,
      };
    case 'SET_ENV_VALUE':
      return { ...state, envValues: { ...state.envValues, [action.name]: action.value } };
    case 'EXECUTE_START':
      return { ...state, phase: 'executing' };
    case 'STEP_EVENT':
    case 'STEP_EVENTS': {
      const events = action.type === 'STEP_EVENT' ? [action.event] : action.events;
      const applied = applyStepEvents(state.steps, state.xcodeInstalling, events);
      if (applied.steps === state.steps && applied.xcodeInstalling === state.xcodeInstalling) {
        return state;
      }
      return { ...state, ...applied };
    }
    case 'COMPLETE':
      return {
        ...state,
        steps: expandFailedRows(state.steps),
        phase: 'complete',
        success: action.success,
        error: nullWhenEmpty(action.error),
        duration: nullWhenEmpty(action.duration),
        logFile: nullWhenEmpty(action.logFile),
        failedProjectDir: action.success || state.usesExistingFolder ? null : state.projectDir,
        xcodeInstalling: false,
      };
    case 'TOGGLE_STEP_EXPAND':
      return { ...state, steps: toggleRow(state.steps, action.stepId) };
    case 'RESET':
      return {
        ...initialInstallFlowState(state),
        installMode: state.installMode,
        projectName: state.projectName,
        failedProjectDir: state.failedProjectDir,
      };
    case 'SHOW_FEEDBACK_POPUP':
      return { ...state, showFeedbackPopup: true };
    case 'DISMISS_FEEDBACK_POPUP':
      return { ...state, showFeedbackPopup: false };
    case 'COWORK_PREPARE_START':
      return { ...state, phase: 'cowork-preparing', error: null };
    case 'COWORK_PREPARE_SUCCESS':
      return {
        ...state,
        phase: 'cowork-complete',
        projectDir: action.projectDir,
        coworkPrompt: nullWhenEmpty(action.prompt),
        coworkSlug: nullWhenEmpty(action.slug),
        failedProjectDir: null,
      };
    case 'COWORK_OPEN_ERROR':
      return { ...state, coworkOpenError: action.error };
  }
}
