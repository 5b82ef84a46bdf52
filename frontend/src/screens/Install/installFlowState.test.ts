import { describe, expect, it } from 'vitest';
import { keptLines, noOutput, outputOf } from '../RunProgress/outputLines';
import type { StepEvent } from '../../records';
import type { StepRowData } from '../RunProgress/stepRows';
import {
  initialInstallFlowState,
  installFlowReducer,
  type InstallFlowAction,
  type InstallFlowState,
} from './installFlowState';
import { stepEvent } from '../../test/fixtures';

const start = initialInstallFlowState({ templateId: 7, defaultProjectName: 'next-app' });

const row = (id: string, patch: Partial<StepRowData> = {}): StepRowData => ({
  id,
  name: id.toUpperCase(),
  status: 'pending',
  output: noOutput,
  expanded: false,
  ...patch,
});

const event = stepEvent;

const apply = (state: InstallFlowState, ...actions: InstallFlowAction[]) =>
  actions.reduce(installFlowReducer, state);

describe('installFlowReducer', () => {
  it('starts naming, in Cowork mode, with the template folder as the name', () => {
    expect(start).toMatchObject({
      phase: 'naming',
      templateId: 7,
      projectName: 'next-app',
      installMode: 'cowork',
      steps: [],
      failedProjectDir: null,
    });
  });

  it.each([
    ['templates/python-api', 'python-api'],
    ['templates/api/python-api/', 'python-api'],
    ['next-app', 'next-app'],
    ['', ''],
  ])('proposes the last element of the template path %j as the name', (templatePath, name) => {
    expect(
      initialInstallFlowState({ templateId: 7, defaultProjectName: templatePath }).projectName,
    ).toBe(name);
  });

  const cases: [string, Partial<InstallFlowState>, InstallFlowAction, Partial<InstallFlowState>][] =
    [
      ['SET_PROJECT_NAME', {}, { type: 'SET_PROJECT_NAME', name: 'x' }, { projectName: 'x' }],
      [
        'SET_INSTALL_MODE',
        {},
        { type: 'SET_INSTALL_MODE', mode: 'standard' },
        { installMode: 'standard' },
      ],
      [
        'PREPARE_START clears the last error',
        { phase: 'error', error: 'old' },
        { type: 'PREPARE_START' },
        { phase: 'preparing', error: null },
      ],
      [
        'PREPARE_SUCCESS with variables configures them, defaults first',
        { phase: 'preparing', failedProjectDir: '/dev/a' },
        {
          type: 'PREPARE_SUCCESS',
          projectDir: '/dev/a',
          envVars: [
            { name: 'PORT', default: '3000', required: true },
            { name: 'KEY', required: false },
          ],
          steps: [{ id: 'one', name: 'One' }],
        },
        {
          phase: 'configuring',
          projectDir: '/dev/a',
          envVarDefs: [
            { name: 'PORT', default: '3000', required: true },
            { name: 'KEY', required: false },
          ],
          envValues: { PORT: '3000', KEY: '' },
          steps: [{ id: 'one', name: 'One', status: 'pending', output: noOutput, expanded: false }],
          failedProjectDir: null,
        },
      ],
      [
        'PREPARE_SUCCESS without variables executes',
        { phase: 'preparing' },
        { type: 'PREPARE_SUCCESS', projectDir: '/dev/a', envVars: [], steps: [] },
        { phase: 'executing', projectDir: '/dev/a', envValues: {}, steps: [] },
      ],
      [
        'PREPARE_ERROR',
        { phase: 'preparing' },
        { type: 'PREPARE_ERROR', error: 'boom' },
        { phase: 'error', error: 'boom' },
      ],
      [
        'FOLDER_CONFLICT',
        {},
        { type: 'FOLDER_CONFLICT', path: '/dev/a', hasTaskFile: true },
        { phase: 'folder-conflict', conflictPath: '/dev/a', conflictHasTaskFile: true },
      ],
      [
        'BACK_TO_NAMING forgets the conflict',
        { phase: 'folder-conflict', conflictPath: '/dev/a', conflictHasTaskFile: true },
        { type: 'BACK_TO_NAMING' },
        { phase: 'naming', conflictPath: null, conflictHasTaskFile: false },
      ],
      [
        'BACK_TO_NAMING from the variables forgets what was prepared for the name',
        {
          phase: 'configuring',
          projectDir: '/dev/a',
          envVarDefs: [{ name: 'A', required: true }],
          envValues: { A: 'x' },
          usesExistingFolder: true,
        },
        { type: 'BACK_TO_NAMING' },
        {
          phase: 'naming',
          projectDir: null,
          envVarDefs: [],
          envValues: {},
          steps: [],
          usesExistingFolder: false,
        },
      ],
      [
        'SET_ENV_VALUE',
        { envValues: { A: '1', B: '2' } },
        { type: 'SET_ENV_VALUE', name: 'B', value: '' },
        { envValues: { A: '1', B: '' } },
      ],
      [
        'EXECUTE_START',
        { phase: 'configuring' },
        { type: 'EXECUTE_START' },
        { phase: 'executing' },
      ],
      [
        'COMPLETE after a failure opens the failed rows and remembers the folder',
        {
          phase: 'executing',
          projectDir: '/dev/a',
          xcodeInstalling: true,
          steps: [row('a', { status: 'success', expanded: true }), row('b', { status: 'failed' })],
        },
        { type: 'COMPLETE', success: false, error: '', duration: '' },
        {
          phase: 'complete',
          success: false,
          error: null,
          duration: null,
          failedProjectDir: '/dev/a',
          xcodeInstalling: false,
          steps: [row('a', { status: 'success' }), row('b', { status: 'failed', expanded: true })],
        },
      ],
      [
        // The user's own folder is never removed by "Try again".
        'COMPLETE after a failure in an existing folder remembers no folder',
        { phase: 'executing', projectDir: '/dev/mine', usesExistingFolder: true },
        { type: 'COMPLETE', success: false, error: '', duration: '' },
        { phase: 'complete', success: false, failedProjectDir: null },
      ],
      [
        'PREPARE_SUCCESS in an existing folder says so',
        { phase: 'preparing' },
        {
          type: 'PREPARE_SUCCESS',
          projectDir: '/dev/mine',
          envVars: [],
          steps: [],
          existingFolder: true,
        },
        { phase: 'executing', projectDir: '/dev/mine', usesExistingFolder: true },
      ],
      [
        "COMPLETE after success, with the run's log",
        { phase: 'executing', projectDir: '/dev/a', failedProjectDir: '/dev/old' },
        {
          type: 'COMPLETE',
          success: true,
          error: 'warn',
          duration: '2.5s',
          logFile: '/state/runs/a.log',
        },
        {
          phase: 'complete',
          success: true,
          error: 'warn',
          duration: '2.5s',
          logFile: '/state/runs/a.log',
          failedProjectDir: null,
        },
      ],
      [
        'TOGGLE_STEP_EXPAND',
        { steps: [row('a'), row('b')] },
        { type: 'TOGGLE_STEP_EXPAND', stepId: 'b' },
        { steps: [row('a'), row('b', { expanded: true })] },
      ],
      [
        'RESET keeps the name, the mode and the failed folder',
        {
          phase: 'complete',
          projectName: 'mine',
          installMode: 'standard',
          failedProjectDir: '/dev/mine',
          projectDir: '/dev/mine',
          steps: [row('a')],
          success: false,
          error: 'x',
          logFile: '/state/runs/mine.log',
          showFeedbackPopup: true,
        },
        { type: 'RESET' },
        {
          ...start,
          projectName: 'mine',
          installMode: 'standard',
          failedProjectDir: '/dev/mine',
        },
      ],
      ['SHOW_FEEDBACK_POPUP', {}, { type: 'SHOW_FEEDBACK_POPUP' }, { showFeedbackPopup: true }],
      [
        'DISMISS_FEEDBACK_POPUP',
        { showFeedbackPopup: true },
        { type: 'DISMISS_FEEDBACK_POPUP' },
        { showFeedbackPopup: false },
      ],
      [
        'COWORK_PREPARE_START',
        { error: 'old' },
        { type: 'COWORK_PREPARE_START' },
        { phase: 'cowork-preparing', error: null },
      ],
      [
        'COWORK_PREPARE_SUCCESS with empty prompt and slug',
        { phase: 'cowork-preparing', failedProjectDir: '/dev/a' },
        { type: 'COWORK_PREPARE_SUCCESS', projectDir: '/dev/a', prompt: '', slug: '' },
        {
          phase: 'cowork-complete',
          projectDir: '/dev/a',
          coworkPrompt: null,
          coworkSlug: null,
          failedProjectDir: null,
        },
      ],
      [
        'COWORK_OPEN_ERROR',
        { phase: 'cowork-complete' },
        { type: 'COWORK_OPEN_ERROR', error: 'no app' },
        { phase: 'cowork-complete', coworkOpenError: 'no app' },
      ],
    ];

  it.each(cases)('%s', (_name, from, action, expected) => {
    const before = { ...start, ...from };
    expect(installFlowReducer(before, action)).toEqual({ ...before, ...expected });
  });
});

describe('step events', () => {
  const running = { ...start, phase: 'executing' as const, steps: [row('a'), row('b')] };

  it.each<[string, StepEvent[], StepRowData[], boolean?]>([
    [
      'a status event sets the status; an unknown status or step changes nothing',
      [
        event({ type: 'status', step_id: 'a', status: 'running' }),
        event({ type: 'status', step_id: 'b', status: 'bogus' as never }),
        event({ type: 'status', step_id: 'zz', status: 'failed' }),
      ],
      [row('a', { status: 'running' }), row('b')],
    ],
    [
      'output of every line type is appended to its step; a skip reason is not',
      [
        event({ type: 'stdout', step_id: 'a', output: 'out' }),
        event({ type: 'stderr', step_id: 'a', output: 'err' }),
        event({ type: 'debug', step_id: 'a', output: 'DEBUG: d' }),
        event({ type: 'notice', step_id: 'a', output: 'NOTICE: n' }),
        event({ type: 'warning', step_id: 'a', output: 'WARNING: w' }),
        event({ type: 'stdout', step_id: 'a', output: '' }),
        event({ type: 'status', step_id: 'b', status: 'skipped', output: 'Depends on a' }),
      ],
      [
        row('a', { output: outputOf(['out', 'err', 'DEBUG: d', 'NOTICE: n', 'WARNING: w']) }),
        row('b', { status: 'skipped' }),
      ],
    ],
    [
      'an error of a step becomes an ERROR: line; an error without a step is dropped',
      [
        event({ type: 'error', step_id: 'b', error: 'exit status 1' }),
        event({ type: 'status', step_id: 'a', status: 'running' }),
        event({ type: 'error', step_id: '', error: 'Step Failed: x' }),
      ],
      [row('a', { status: 'running' }), row('b', { output: outputOf(['ERROR: exit status 1']) })],
    ],
    [
      'output without a step goes to the first running step, or nowhere',
      [
        event({ type: 'warning', output: 'dropped: nothing runs' }),
        event({ type: 'status', step_id: 'b', status: 'running' }),
        event({ type: 'status', step_id: 'a', status: 'running' }),
        event({ type: 'warning', output: 'WARNING: Retry: again' }),
      ],
      [
        row('a', { status: 'running', output: outputOf(['WARNING: Retry: again']) }),
        row('b', { status: 'running' }),
      ],
    ],
    [
      'the Xcode notices switch the banner on and off',
      [event({ type: 'notice', output: 'NOTICE: xcode-clt-install: started' })],
      [row('a'), row('b')],
      true,
    ],
  ])('%s', (_name, events, expectedRows, xcode = false) => {
    const afterBatch = installFlowReducer(running, { type: 'STEP_EVENTS', events });
    const oneByOne = apply(
      running,
      ...events.map((e) => ({ type: 'STEP_EVENT' as const, event: e })),
    );
    expect(afterBatch.steps).toEqual(expectedRows);
    expect(afterBatch.xcodeInstalling).toBe(xcode);
    expect(oneByOne).toEqual(afterBatch);
  });

  it('clears the Xcode banner on the completion notice', () => {
    const on = { ...running, xcodeInstalling: true };
    const notice = event({ type: 'notice', output: 'NOTICE: xcode-clt-complete: done' });
    expect(installFlowReducer(on, { type: 'STEP_EVENT', event: notice }).xcodeInstalling).toBe(
      false,
    );
  });

  it('leaves the state untouched by events that change nothing, and keeps untouched rows', () => {
    const ignored = event({ type: 'stdout', step_id: 'nobody', output: 'x' });
    expect(installFlowReducer(running, { type: 'STEP_EVENT', event: ignored })).toBe(running);

    const next = installFlowReducer(running, {
      type: 'STEP_EVENT',
      event: event({ step_id: 'b', output: 'line' }),
    });
    expect(next.steps[0]).toBe(running.steps[0]);
    expect(keptLines(running.steps[1].output)).toEqual([]);
  });

  it('still applies events that arrive after the completion', () => {
    const done = apply(running, { type: 'COMPLETE', success: false });
    const late = installFlowReducer(done, {
      type: 'STEP_EVENT',
      event: event({ step_id: 'a', output: 'late' }),
    });
    expect(keptLines(late.steps[0].output)).toEqual(['late']);
  });
});
