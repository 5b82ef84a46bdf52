import { describe, expect, it } from 'vitest';
import { noOutput, outputOf } from './outputLines';
import {
  initialOpenWithState,
  openWithReducer,
  type OpenWithAction,
  type OpenWithState,
} from './openWithState';
import type { StepRowData } from './stepRows';
import { stepEvent } from '../../test/fixtures';

const row = (id: string, patch: Partial<StepRowData> = {}): StepRowData => ({
  id,
  name: id,
  status: 'pending',
  output: noOutput,
  expanded: false,
  ...patch,
});

const event = stepEvent;

const twoRows = [row('verify-cursor'), row('open-cursor')];

describe('openWithReducer', () => {
  const cases: [string, Partial<OpenWithState>, OpenWithAction, Partial<OpenWithState>][] = [
    [
      'RUN_START makes one pending row per step and clears the last outcome',
      {
        phase: 'error',
        error: 'busy',
        success: false,
        duration: '1s',
        logFile: '/state/runs/old.log',
        steps: [row('old')],
      },
      {
        type: 'RUN_START',
        toolKey: 'cursor',
        toolDisplayName: 'Cursor',
        steps: [
          { id: 'verify-cursor', name: 'Verify Cursor' },
          { id: 'open-cursor', name: 'Open project in Cursor' },
        ],
      },
      {
        phase: 'running',
        toolKey: 'cursor',
        toolDisplayName: 'Cursor',
        steps: [
          row('verify-cursor', { name: 'Verify Cursor' }),
          row('open-cursor', { name: 'Open project in Cursor' }),
        ],
        success: null,
        error: null,
        duration: null,
        logFile: null,
      },
    ],
    [
      'a step that starts runs and opens',
      { steps: twoRows },
      {
        type: 'STEP_EVENT',
        event: event({ type: 'status', step_id: 'open-cursor', status: 'running' }),
      },
      { steps: [row('verify-cursor'), row('open-cursor', { status: 'running', expanded: true })] },
    ],
    [
      'output, error and an unknown status in one batch',
      { steps: twoRows },
      {
        type: 'STEP_EVENTS',
        events: [
          event({ type: 'stderr', step_id: 'verify-cursor', output: 'not found' }),
          event({ type: 'error', step_id: 'verify-cursor', error: 'exit status 1' }),
          event({ type: 'status', step_id: 'verify-cursor', status: 'bogus' as never }),
          event({ type: 'status', step_id: 'open-cursor', status: 'skipped' }),
        ],
      },
      {
        steps: [
          row('verify-cursor', { output: outputOf(['not found', 'ERROR: exit status 1']) }),
          row('open-cursor', { status: 'skipped' }),
        ],
      },
    ],
    [
      'messages without a step go to the running row: the reason a step fails',
      { steps: [row('verify-cursor', { status: 'running', expanded: true }), row('open-cursor')] },
      {
        type: 'STEP_EVENTS',
        events: [
          event({ type: 'warning', output: 'WARNING: Tool Missing: cursor not found' }),
          event({ type: 'error', error: 'Install Failed: no install command' }),
          event({ type: 'status', step_id: 'verify-cursor', status: 'failed' }),
          event({ type: 'error', error: 'after the step: no row runs' }),
        ],
      },
      {
        steps: [
          row('verify-cursor', {
            status: 'failed',
            expanded: true,
            output: outputOf([
              'WARNING: Tool Missing: cursor not found',
              'ERROR: Install Failed: no install command',
            ]),
          }),
          row('open-cursor'),
        ],
      },
    ],
    [
      'a server that answers marks its step, also after the completion',
      { phase: 'complete', steps: twoRows },
      { type: 'SERVER_READY', stepId: 'open-cursor', url: 'http://localhost:3000/' },
      {
        steps: [row('verify-cursor'), row('open-cursor', { serverUrl: 'http://localhost:3000/' })],
      },
    ],
    [
      'a server of no row changes nothing',
      { phase: 'running', steps: twoRows },
      { type: 'SERVER_READY', stepId: 'elsewhere', url: 'http://localhost:3000/' },
      { steps: twoRows },
    ],
    [
      'without a running row, events without a step or of no row change nothing',
      { steps: twoRows },
      {
        type: 'STEP_EVENTS',
        events: [
          event({ type: 'notice', output: 'NOTICE: xcode-clt-install: started' }),
          event({ type: 'stdout', output: 'stray line' }),
          event({ type: 'status', step_id: 'elsewhere', status: 'running' }),
        ],
      },
      { steps: twoRows },
    ],
    [
      'COMPLETE opens the failed rows and closes the others',
      {
        phase: 'running',
        steps: [
          row('verify-cursor', { status: 'failed', output: outputOf(['x']) }),
          row('open-cursor', { status: 'success', expanded: true }),
        ],
      },
      {
        type: 'COMPLETE',
        success: false,
        error: 'step failed',
        duration: '',
        logFile: '/state/runs/tool.log',
      },
      {
        phase: 'complete',
        success: false,
        error: 'step failed',
        duration: null,
        logFile: '/state/runs/tool.log',
        steps: [
          row('verify-cursor', { status: 'failed', output: outputOf(['x']), expanded: true }),
          row('open-cursor', { status: 'success' }),
        ],
      },
    ],
    [
      'ERROR',
      { phase: 'complete' },
      { type: 'ERROR', error: 'a code tool action is already in progress' },
      { phase: 'error', error: 'a code tool action is already in progress' },
    ],
    [
      'TOGGLE_STEP_EXPAND',
      { steps: twoRows },
      { type: 'TOGGLE_STEP_EXPAND', stepId: 'open-cursor' },
      { steps: [row('verify-cursor'), row('open-cursor', { expanded: true })] },
    ],
    [
      'RESET',
      { phase: 'complete', toolKey: 'cursor', success: true, steps: twoRows },
      { type: 'RESET' },
      initialOpenWithState,
    ],
  ];

  it.each(cases)('%s', (_name, before, action, after) => {
    const state = { ...initialOpenWithState, ...before };
    expect(openWithReducer(state, action)).toEqual({ ...state, ...after });
  });
});
