// The state of one "open the project in a coding tool" run and every change it can go through.
// The hook (useOpenWith) talks to the back-end and dispatches these actions.

import type { StepEvent, StepSummary } from '../../records';
import {
  applyEventToRow,
  expandFailedRows,
  markServerReady,
  nullWhenEmpty,
  pendingRows,
  RowEditor,
  toggleRow,
  type StepRowData,
} from './stepRows';

export type OpenWithPhase = 'idle' | 'running' | 'complete' | 'error';

export interface OpenWithState {
  phase: OpenWithPhase;
  /** The tool of the current run. */
  toolKey: string | null;
  toolDisplayName: string | null;
  steps: StepRowData[];
  success: boolean | null;
  error: string | null;
  /** Duration text as the back-end wrote it. */
  duration: string | null;
  /** The finished run's full log, when it wrote one. */
  logFile: string | null;
}

export type OpenWithAction =
  | {
      type: 'RUN_START';
      toolKey: string;
      toolDisplayName: string;
      steps: Pick<StepSummary, 'id' | 'name'>[];
    }
  | { type: 'STEP_EVENT'; event: StepEvent }
  /** The events of one animation frame, in arrival order: the same as one STEP_EVENT each. */
  | { type: 'STEP_EVENTS'; events: readonly StepEvent[] }
  | { type: 'COMPLETE'; success: boolean; error?: string; duration?: string; logFile?: string }
  /** A step's development server answers; this may come after the run's completion. */
  | { type: 'SERVER_READY'; stepId: string; url: string }
  | { type: 'ERROR'; error: string }
  | { type: 'TOGGLE_STEP_EXPAND'; stepId: string }
  | { type: 'RESET' };

export const initialOpenWithState: OpenWithState = {
  phase: 'idle',
  toolKey: null,
  toolDisplayName: null,
  steps: [],
  success: null,
  error: null,
  duration: null,
  logFile: null,
};

/**
 * Applies events to the rows in order. A message without a step (a warning, or the error that
 * says why a step failed) belongs to the step that is running, as in an installation; a step
 * that starts opens its row.
 */
export function applyOpenWithEvents(
  rows: readonly StepRowData[],
  events: readonly StepEvent[],
): StepRowData[] {
  const editor = new RowEditor(rows);
  for (const event of events) {
    const index = event.step_id
      ? editor.indexOf(event.step_id)
      : editor.rows.findIndex((row) => row.status === 'running');
    if (index === undefined || index === -1) continue;
    applyEventToRow(editor, index, event);
    if (event.type === 'status' && event.status === 'running') editor.setExpanded(index, true);
  }
  return editor.result();
}

export function openWithReducer(state: OpenWithState, action: OpenWithAction): OpenWithState {
  switch (action.type) {
    case 'RUN_START':
      return {
        ...state,
        phase: 'running',
        toolKey: action.toolKey,
        toolDisplayName: action.toolDisplayName,
        steps: pendingRows(action.steps),
        success: null,
        error: null,
        duration: null,
        logFile: null,
      };
    case 'STEP_EVENT':
    case 'STEP_EVENTS': {
      const events = action.type === 'STEP_EVENT' ? [action.event] : action.events;
      const steps = applyOpenWithEvents(state.steps, events);
      return steps === state.steps ? state : { ...state, steps };
    }
    case 'COMPLETE':
      return {
        ...state,
        phase: 'complete',
        steps: expandFailedRows(state.steps),
        success: action.success,
        error: nullWhenEmpty(action.error),
        duration: nullWhenEmpty(action.duration),
        logFile: nullWhenEmpty(action.logFile),
      };
    case 'SERVER_READY': {
      const steps = markServerReady(state.steps, action.stepId, action.url);
      return steps === state.steps ? state : { ...state, steps };
    }
    case 'ERROR':
      return { ...state, phase: 'error', error: action.error };
    case 'TOGGLE_STEP_EXPAND':
      return { ...state, steps: toggleRow(state.steps, action.stepId) };
    case 'RESET':
      return initialOpenWithState;
  }
}
