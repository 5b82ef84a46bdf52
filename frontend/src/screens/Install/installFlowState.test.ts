import { describe, expect, it } from 'vitest';
import { allLines, noOutput, outputOf } from '../RunProgress/outputLines';
import type { StepEvent } from '../../records';
import type { StepRowData } from '../RunProgress/stepRows';
import {
  initialInstallFlowState,
  installFlowReducer,
  type InstallFlowAction,
  type InstallFlowState,
  type InstallPhase,
} from './installFlowState';
import { stepEvent } from '../../test/fixtures';

type In<P extends InstallPhase> = Extract<InstallFlowState, { phase: P }>;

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

/** The rows of a state that has a run. */
function rowsOf(state: InstallFlowState): StepRowData[] {
  if (state.phase !== 'executing' && state.phase !== 'complete') throw new Error(state.phase);
  return state.steps;
}

// A state of each phase for the project "mine", changed by a patch.
const kept = { projectName: 'mine', failedProjectDir: null };
const naming = (patch: Partial<In<'naming'>> = {}): In<'naming'> => ({
  ...kept,
  phase: 'naming',
  ...patch,
});
const configuring = (patch: Partial<In<'configuring'>> = {}): In<'configuring'> => ({
  ...kept,
  phase: 'configuring',
  projectDir: '/dev/a',
  steps: [row('a')],
  usesExistingFolder: false,
  envVarDefs: [{ name: 'A', required: true }],
  envValues: { A: 'x' },
  ...patch,
});
const executing = (patch: Partial<In<'executing'>> = {}): In<'executing'> => ({
  ...kept,
  phase: 'executing',
  projectDir: '/dev/a',
  steps: [row('a')],
  usesExistingFolder: false,
  xcodeInstalling: false,
  cancelRequested: false,
  ...patch,
});
const complete = (patch: Partial<In<'complete'>> = {}): In<'complete'> => ({
  ...kept,
  phase: 'complete',
  projectDir: '/dev/a',
  steps: [row('a', { status: 'success' })],
  success: true,
  error: null,
  duration: null,
  logFile: null,
  showFeedbackPopup: false,
  ...patch,
});

describe('installFlowReducer', () => {
  it.each([
    ['templates/python-api', 'python-api'],
    ['templates/api/python-api/', 'python-api'],
    ['next-app', 'next-app'],
    ['', ''],
  ])('starts naming, with the last element of the template path %j as the name', (path, name) => {
    expect(initialInstallFlowState(path)).toEqual({
      phase: 'naming',
      projectName: name,
      failedProjectDir: null,
    });
  });

  const cases: [string, InstallFlowState, InstallFlowAction, InstallFlowState][] = [
    [
      'SET_PROJECT_NAME',
      naming(),
      { type: 'SET_PROJECT_NAME', name: 'x' },
      naming({ projectName: 'x' }),
    ],
    [
      'PREPARE_START leaves the last error behind',
      { ...kept, phase: 'error', error: 'old' },
      { type: 'PREPARE_START' },
      { ...kept, phase: 'preparing' },
    ],
    [
      'PREPARE_SUCCESS with variables configures them, defaults first',
      { ...kept, phase: 'preparing', failedProjectDir: '/dev/a' },
      {
        type: 'PREPARE_SUCCESS',
        projectDir: '/dev/a',
        envVars: [
          { name: 'PORT', default: '3000', required: true },
          { name: 'KEY', required: false },
        ],
        steps: [{ id: 'one', name: 'One' }],
      },
      configuring({
        envVarDefs: [
          { name: 'PORT', default: '3000', required: true },
          { name: 'KEY', required: false },
        ],
        envValues: { PORT: '3000', KEY: '' },
        steps: [{ id: 'one', name: 'One', status: 'pending', output: noOutput, expanded: false }],
      }),
    ],
    [
      'PREPARE_SUCCESS without variables executes',
      { ...kept, phase: 'preparing' },
      { type: 'PREPARE_SUCCESS', projectDir: '/dev/a', envVars: [], steps: [] },
      executing({ steps: [] }),
    ],
    [
      'PREPARE_SUCCESS in an existing folder says so',
      { ...kept, phase: 'preparing' },
      {
        type: 'PREPARE_SUCCESS',
        projectDir: '/dev/mine',
        envVars: [],
        steps: [],
        existingFolder: true,
      },
      executing({ projectDir: '/dev/mine', steps: [], usesExistingFolder: true }),
    ],
    [
      'PREPARE_ERROR',
      { ...kept, phase: 'preparing' },
      { type: 'PREPARE_ERROR', error: 'boom' },
      { ...kept, phase: 'error', error: 'boom' },
    ],
    [
      'FOLDER_CONFLICT',
      naming(),
      { type: 'FOLDER_CONFLICT', path: '/dev/a', hasTaskFile: true },
      { ...kept, phase: 'folder-conflict', conflictPath: '/dev/a', conflictHasTaskFile: true },
    ],
    [
      'BACK_TO_NAMING forgets the conflict',
      { ...kept, phase: 'folder-conflict', conflictPath: '/dev/a', conflictHasTaskFile: true },
      { type: 'BACK_TO_NAMING' },
      naming(),
    ],
    [
      'BACK_TO_NAMING from the variables forgets what was prepared for the name',
      configuring({ usesExistingFolder: true, failedProjectDir: '/dev/old' }),
      { type: 'BACK_TO_NAMING' },
      naming({ failedProjectDir: '/dev/old' }),
    ],
    [
      'SET_ENV_VALUE',
      configuring({ envValues: { A: '1', B: '2' } }),
      { type: 'SET_ENV_VALUE', name: 'B', value: '' },
      configuring({ envValues: { A: '1', B: '' } }),
    ],
    [
      'EXECUTE_START runs the prepared rows in the prepared folder',
      configuring({ usesExistingFolder: true }),
      { type: 'EXECUTE_START' },
      executing({ usesExistingFolder: true }),
    ],
    [
      'CANCEL_REQUESTED',
      executing(),
      { type: 'CANCEL_REQUESTED' },
      executing({ cancelRequested: true }),
    ],
    [
      'COMPLETE after a failure opens the failed rows, remembers the folder and ends the banner',
      executing({
        xcodeInstalling: true,
        steps: [row('a', { status: 'success', expanded: true }), row('b', { status: 'failed' })],
      }),
      { type: 'COMPLETE', success: false, error: '', duration: '' },
      complete({
        success: false,
        failedProjectDir: '/dev/a',
        steps: [row('a', { status: 'success' }), row('b', { status: 'failed', expanded: true })],
      }),
    ],
    [
      // The user's own folder is never removed by "Try again".
      'COMPLETE after a failure in an existing folder remembers no folder',
      executing({ projectDir: '/dev/mine', usesExistingFolder: true, steps: [] }),
      { type: 'COMPLETE', success: false, error: '', duration: '' },
      complete({ projectDir: '/dev/mine', steps: [], success: false }),
    ],
    [
      "COMPLETE after success, with the run's log",
      executing({ failedProjectDir: '/dev/old', steps: [] }),
      {
        type: 'COMPLETE',
        success: true,
        error: 'warn',
        duration: '2.5s',
        logFile: '/state/runs/a.log',
      },
      complete({ steps: [], error: 'warn', duration: '2.5s', logFile: '/state/runs/a.log' }),
    ],
    [
      'TOGGLE_STEP_EXPAND',
      complete({ steps: [row('a'), row('b')] }),
      { type: 'TOGGLE_STEP_EXPAND', stepId: 'b' },
      complete({ steps: [row('a'), row('b', { expanded: true })] }),
    ],
    [
      'RESET keeps the name and the failed folder',
      complete({
        failedProjectDir: '/dev/mine',
        success: false,
        error: 'x',
        logFile: '/state/runs/mine.log',
        showFeedbackPopup: true,
      }),
      { type: 'RESET' },
      naming({ failedProjectDir: '/dev/mine' }),
    ],
    [
      'SHOW_FEEDBACK_POPUP',
      complete({ success: false }),
      { type: 'SHOW_FEEDBACK_POPUP' },
      complete({ success: false, showFeedbackPopup: true }),
    ],
    [
      'DISMISS_FEEDBACK_POPUP',
      complete({ success: false, showFeedbackPopup: true }),
      { type: 'DISMISS_FEEDBACK_POPUP' },
      complete({ success: false }),
    ],
    [
      'COWORK_PREPARE_START leaves the last error behind',
      { ...kept, phase: 'error', error: 'old' },
      { type: 'COWORK_PREPARE_START' },
      { ...kept, phase: 'cowork-preparing' },
    ],
    [
      'COWORK_PREPARE_SUCCESS',
      { ...kept, phase: 'cowork-preparing', failedProjectDir: '/dev/a' },
      { type: 'COWORK_PREPARE_SUCCESS', projectDir: '/dev/a' },
      { ...kept, phase: 'cowork-complete', projectDir: '/dev/a', coworkOpenError: null },
    ],
    [
      'COWORK_OPEN_ERROR',
      { ...kept, phase: 'cowork-complete', projectDir: '/dev/a', coworkOpenError: null },
      { type: 'COWORK_OPEN_ERROR', error: 'no app' },
      { ...kept, phase: 'cowork-complete', projectDir: '/dev/a', coworkOpenError: 'no app' },
    ],
  ];

  it.each(cases)('%s', (_name, before, action, expected) => {
    expect(installFlowReducer(before, action)).toEqual(expected);
  });

  // Answers and events that arrive late, after the phase they were for has been left.
  it.each<[string, InstallFlowState, InstallFlowAction]>([
    [
      'a completion once the wizard is back at naming',
      naming(),
      { type: 'COMPLETE', success: false },
    ],
    [
      'an error report offer after "Try again"',
      naming({ failedProjectDir: '/dev/a' }),
      { type: 'SHOW_FEEDBACK_POPUP' },
    ],
    ['a second completion', complete(), { type: 'COMPLETE', success: false }],
    [
      'a failed Cowork hand-off once the dialog went back to naming',
      naming(),
      { type: 'COWORK_OPEN_ERROR', error: 'no app' },
    ],
    ['step events before a run', configuring(), { type: 'STEP_EVENTS', events: [event({})] }],
    ['a cancel after the run ended', complete(), { type: 'CANCEL_REQUESTED' }],
  ])('ignores %s', (_name, before, action) => {
    expect(installFlowReducer(before, action)).toBe(before);
  });
});

describe('step events', () => {
  const running = executing({ steps: [row('a'), row('b')] });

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
    expect(afterBatch).toMatchObject({ steps: expectedRows, xcodeInstalling: xcode });
    expect(oneByOne).toEqual(afterBatch);
  });

  it('clears the Xcode banner on the completion notice', () => {
    const on = { ...running, xcodeInstalling: true };
    const notice = event({ type: 'notice', output: 'NOTICE: xcode-clt-complete: done' });
    expect(installFlowReducer(on, { type: 'STEP_EVENT', event: notice })).toMatchObject({
      xcodeInstalling: false,
    });
  });

  it('leaves the state untouched by events that change nothing, and keeps untouched rows', () => {
    const ignored = event({ type: 'stdout', step_id: 'nobody', output: 'x' });
    expect(installFlowReducer(running, { type: 'STEP_EVENT', event: ignored })).toBe(running);

    const next = installFlowReducer(running, {
      type: 'STEP_EVENT',
      event: event({ step_id: 'b', output: 'line' }),
    });
    expect(rowsOf(next)[0]).toBe(running.steps[0]);
    expect(allLines(running.steps[1].output)).toEqual([]);
  });

  it('still applies events that arrive after the completion', () => {
    const done = apply(running, { type: 'COMPLETE', success: false });
    const late = installFlowReducer(done, {
      type: 'STEP_EVENT',
      event: event({ step_id: 'a', output: 'late' }),
    });
    expect(allLines(rowsOf(late)[0].output)).toEqual(['late']);
  });
});

describe('a development server that answers', () => {
  const ready = (stepId: string, url = 'http://localhost:4173/'): InstallFlowAction => ({
    type: 'SERVER_READY',
    stepId,
    url,
  });
  const serve = () => [row('scaffold', { status: 'success' }), row('serve', { status: 'running' })];

  it.each([
    ['while the run goes', executing({ steps: serve() })],
    ['after the completion', complete({ steps: serve() })],
  ])('marks its step row %s, and only that row', (_when, state) => {
    const next = installFlowReducer(state, ready('serve'));
    expect(rowsOf(next).map((step) => step.serverUrl)).toEqual([
      undefined,
      'http://localhost:4173/',
    ]);
    // The other row is the same object: it is not drawn again.
    expect(rowsOf(next)[0]).toBe(rowsOf(state)[0]);
  });

  it.each([
    ['a step the run does not have', executing({ steps: serve() }), ready('other')],
    [
      'the address the row already shows',
      executing({ steps: [row('serve', { serverUrl: 'http://localhost:4173/' })] }),
      ready('serve'),
    ],
    ['a wizard that is back at its first screen', naming(), ready('serve')],
    ['a wizard whose run is not under way', configuring(), ready('a')],
  ])('changes nothing for %s', (_what, state, action) => {
    expect(installFlowReducer(state, action)).toBe(state);
  });

  it('keeps the address through the completion, which closes the rows', () => {
    const done = apply(executing({ steps: serve() }), ready('serve'), {
      type: 'COMPLETE',
      success: true,
    });
    expect(rowsOf(done)[1].serverUrl).toBe('http://localhost:4173/');
  });
});
