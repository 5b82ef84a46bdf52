import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BackendContext } from '../../hooks/useBackend';
import type { CodeToolInfo, StepEvent } from '../../records';
import { fakeBackend, type Answers } from '../../test/fakeBackend';
import { stepEvent } from '../../test/fixtures';
import { applyStepEvents } from '../Install/installFlowState';
import { appendLines, LINES_PER_CHUNK, noOutput, outputOf } from './outputLines';
import { RunProgressView, type RunProgressViewProps } from './RunProgressView';
import { countSteps, pendingRows, type StepRowData } from './stepRows';

const row = (id: string, patch: Partial<StepRowData> = {}): StepRowData => ({
  id,
  name: `Step ${id}`,
  status: 'success',
  output: noOutput,
  expanded: false,
  ...patch,
});

const tool = (key: string, displayName: string): CodeToolInfo => ({
  key,
  displayName,
  description: `Open project in ${displayName}`,
});
const cursor = tool('cursor', 'Cursor');
const vscode = tool('vscode', 'VS Code');

const projectDir = '/home/ada/Developer/app';

function renderView(
  steps: StepRowData[],
  patch: Partial<RunProgressViewProps> = {},
  answers: Answers = {},
) {
  const fake = fakeBackend({
    GetCodeTools: [],
    GetSetting: '',
    SetSetting: () => undefined,
    CancelCodeTool: () => undefined,
    ...answers,
  });
  const actions = {
    onToggleExpand: vi.fn(),
    onCancel: vi.fn(),
    onRetry: vi.fn(),
    onClose: vi.fn(),
  };
  const props: RunProgressViewProps = {
    steps,
    counts: countSteps(steps),
    xcodeInstalling: false,
    phase: 'complete',
    success: true,
    error: null,
    duration: null,
    projectDir,
    logFile: null,
    ...actions,
    ...patch,
  };
  const tree = (next: Partial<RunProgressViewProps> = {}) => (
    <BackendContext value={fake.backend}>
      <RunProgressView {...props} {...next} />
    </BackendContext>
  );
  const view = render(tree());
  return {
    fake,
    ...actions,
    unmount: view.unmount,
    rerender: (next: Partial<RunProgressViewProps>) => view.rerender(tree(next)),
  };
}

/** The labels of the buttons outside the step list, in order. */
function buttonsOutsideSteps() {
  const list = screen.getByRole('group', { name: 'Steps' });
  return screen
    .getAllByRole('button')
    .filter((button) => !list.contains(button))
    .map((button) => button.getAttribute('aria-label') ?? button.textContent);
}

/** Lets the answers of the operations called at mount arrive. */
const settle = () => act(async () => {});

const toolEvent = (patch: Partial<StepEvent>) => stepEvent({ type: 'status', ...patch });

const offline = 'dial tcp: the internet connection appears to be down';

describe('RunProgressView', () => {
  it('folds each run of skipped steps into one row that lists them on demand', () => {
    renderView(
      [
        row('1'),
        row('2', { status: 'skipped' }),
        row('3', { status: 'skipped' }),
        row('4', { status: 'failed' }),
        row('5', { status: 'skipped' }),
      ],
      { success: false },
    );

    const list = screen.getByRole('group', { name: 'Steps' });
    const rows = within(list)
      .getAllByRole('button')
      .map((button) => button.textContent);
    expect(rows).toEqual(['successStep 1', '2 steps skipped', 'failedStep 4', '1 step skipped']);

    fireEvent.click(screen.getByRole('button', { name: '2 steps skipped' }));
    expect(screen.getByRole('list').textContent).toBe('— Step 2— Step 3');
  });

  it('shows the connection box only for a failed run whose output says the machine is offline', () => {
    const steps = [row('1', { status: 'failed', output: outputOf(['npm ERR!', offline]) })];
    const { rerender } = renderView(steps, { success: false });
    expect(screen.getByText('Connection issue detected')).toBeTruthy();
    expect(screen.getByText(/click "Try again"\.$/)).toBeTruthy();

    rerender({ success: true });
    expect(screen.queryByText('Connection issue detected')).toBeNull();
  });

  it.each([
    ['running', 'executing', null, [cursor], ['Cancel installation']],
    ['succeeded, no tool known', 'complete', true, [], ['Close']],
    [
      'succeeded',
      'complete',
      true,
      [cursor, vscode],
      ['Open with Cursor', 'Open with Cursor', 'More tools', 'Close'],
    ],
    ['failed', 'complete', false, [cursor], ['Try again', 'Try again', 'Close']],
  ] as const)(
    'offers the buttons of a run that %s',
    async (_name, phase, success, tools, labels) => {
      const { fake } = renderView(
        [row('1', { status: phase === 'executing' ? 'running' : 'success' })],
        { phase, success },
        { GetCodeTools: [...tools], GetSetting: 'cursor' },
      );
      await waitFor(() => expect(fake.callNames()).toEqual(['GetCodeTools', 'GetSetting']));
      await settle();
      expect(buttonsOutsideSteps()).toEqual(labels);
    },
  );

  it.each([
    ['a known tool', 'vscode', 'Open with VS Code'],
    ['a tool no longer known, as the first tool', 'zed', 'Open with Cursor'],
    ['the first tool when none is stored', '', 'Open with Cursor'],
  ])('offers the stored choice of %s', async (_name, stored, label) => {
    renderView([row('1')], {}, { GetCodeTools: [cursor, vscode], GetSetting: stored });
    await settle();
    expect(buttonsOutsideSteps()[0]).toBe(label);
  });

  it('opens the project with a tool, follows that run, and can cancel it', async () => {
    const { fake, unmount } = renderView(
      [row('1')],
      {},
      {
        GetCodeTools: [cursor, vscode],
        RunCodeTool: [
          { id: 'verify-vscode', name: 'Verify VS Code', type: 'tool_check' },
          { id: 'open-vscode', name: 'Open project in VS Code', type: 'command' },
        ],
      },
    );
    fireEvent.keyDown(await screen.findByRole('button', { name: 'More tools' }), { key: 'Enter' });
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'VS Code' }));

    expect(fake.callsOf('SetSetting').map((c) => c.args)).toEqual([['last_code_tool', 'vscode']]);
    expect(fake.callsOf('RunCodeTool').map((c) => c.args)).toEqual([['vscode', projectDir]]);
    expect(await screen.findByText('Opening in VS Code…')).toBeTruthy();
    expect(buttonsOutsideSteps()).toEqual([
      'pendingVerify VS Code',
      'pendingOpen project in VS Code',
      'Cancel',
      'Close',
    ]);

    act(() => {
      fake.emit('openwith:step-event', toolEvent({ step_id: 'verify-vscode', status: 'running' }));
      fake.emit(
        'openwith:step-event',
        toolEvent({ type: 'stdout', step_id: 'verify-vscode', output: 'code 1.99' }),
      );
    });
    // The step that started opened by itself once its frame came.
    expect(await screen.findByText('code 1.99')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(fake.callsOf('CancelCodeTool')).toHaveLength(1);

    act(() => {
      fake.emit('openwith:step-event', toolEvent({ step_id: 'verify-vscode', status: 'failed' }));
      fake.emit('openwith:complete', {
        success: false,
        error: 'cancelled',
        steps: [],
        duration: '3s',
      });
    });
    expect(screen.getByText('Failed to open in VS Code')).toBeTruthy();
    expect(buttonsOutsideSteps()).toEqual([
      'Open with VS Code',
      'failedVerify VS Code',
      'Copy output',
      'pendingOpen project in VS Code',
      'Open with VS Code',
      'More tools',
      'Close',
    ]);

    // Nothing of ours runs any more, so going away cancels nothing.
    unmount();
    expect(fake.callsOf('CancelCodeTool')).toHaveLength(1);
  });

  it('shows why a tool could not start', async () => {
    renderView(
      [row('1')],
      {},
      {
        GetCodeTools: [cursor],
        RunCodeTool: () => {
          throw new Error('a code tool action is already in progress');
        },
      },
    );
    fireEvent.click((await screen.findAllByRole('button', { name: 'Open with Cursor' }))[0]);
    expect(await screen.findByText('a code tool action is already in progress')).toBeTruthy();
    expect(buttonsOutsideSteps()).toContain('More tools');
  });

  it('cancels a tool run that is still going when it goes away', async () => {
    const { fake, unmount } = renderView(
      [row('1')],
      {},
      { GetCodeTools: [cursor], RunCodeTool: [{ id: 'open', name: 'Open', type: 'command' }] },
    );
    fireEvent.click((await screen.findAllByRole('button', { name: 'Open with Cursor' }))[1]);
    await screen.findByText('Opening in Cursor…');

    unmount();
    expect(fake.callsOf('CancelCodeTool')).toHaveLength(1);
    expect(fake.listeners('openwith:step-event')).toBe(0);
  });

  it.each([
    ['succeeded', true, ['successStep 2'], ['Open full log', 'Close']],
    [
      'failed',
      false,
      ['failedStep 2', 'Open full log', 'Copy output'],
      ['Try again', 'Open full log', 'Try again', 'Close'],
    ],
  ] as const)(
    'offers the full log of a run that %s, in its result and on its failed row',
    async (_name, success, rowControls, outside) => {
      const logFile = '/home/ada/.local/state/morvek/runs/app-2026-12-17T13-07-00.log';
      const steps = [
        row('1', { output: outputOf(['ok']) }),
        row('2', {
          status: success ? 'success' : 'failed',
          expanded: !success,
          output: outputOf(['boom']),
        }),
      ];
      const { fake, rerender } = renderView(steps, { success, logFile }, { OpenRunLog: () => {} });
      await settle();
      expect(buttonsOutsideSteps()).toEqual(outside);
      const list = screen.getByRole('group', { name: 'Steps' });
      const rowButtons = within(list)
        .getAllByRole('button')
        .map((button) => button.textContent);
      expect(rowButtons).toEqual(['successStep 1', ...rowControls]);

      for (const button of screen.getAllByRole('button', { name: 'Open full log' })) {
        fireEvent.click(button);
      }
      const opened = fake.callsOf('OpenRunLog').map((call) => call.args);
      expect(opened).toEqual(success ? [[logFile]] : [[logFile], [logFile]]);

      // A run that wrote no log offers none.
      rerender({ logFile: null });
      expect(screen.queryByRole('button', { name: 'Open full log' })).toBeNull();
    },
  );

  it("shows a server's address on its row and in the result, and opens it in the browser", () => {
    const url = 'http://localhost:4173/';
    const { fake } = renderView(
      [row('scaffold'), row('serve', { serverUrl: url }), row('check')],
      {},
      { OpenServerURL: () => undefined },
    );
    const steps = within(screen.getByRole('group', { name: 'Steps' }));
    expect(steps.getAllByText(url)).toHaveLength(1);
    expect(steps.getByText(url).closest('p')?.textContent).toBe(`Running at ${url}`);
    // The row that shows it is the server's own.
    const serverRow = steps.getByText(url).closest('.rounded-lg')?.textContent;
    expect(serverRow).toContain('Step serve');
    expect(serverRow).not.toContain('Step check');
    const buttons = screen.getAllByRole('button', { name: 'Open in browser' });
    expect(buttons).toHaveLength(2); // the row's and the result's
    fireEvent.click(buttons[0]);
    fireEvent.click(buttons[1]);
    expect(fake.callsOf('OpenServerURL').map((call) => call.args)).toEqual([[url], [url]]);
  });

  it.each([
    ['while it runs, on its row only', { phase: 'executing', success: null }, 1],
    ['once it has ended, also in the result', {}, 2],
  ] as const)('shows a server that answers %s', (_when, patch, shown) => {
    renderView([row('serve', { status: 'running', serverUrl: 'http://localhost:5173/' })], patch);
    expect(screen.getAllByText('http://localhost:5173/')).toHaveLength(shown);
  });

  it('keeps "Try again" the first control of a failed result that shows a server', () => {
    renderView(
      [row('serve', { serverUrl: 'http://localhost:4300/' }), row('check', { status: 'failed' })],
      {
        success: false,
        error: 'step failed',
        logFile: '/state/runs/run.log',
      },
    );
    expect(buttonsOutsideSteps()).toEqual([
      'Try again',
      'Open full log',
      'Open in browser',
      'Try again',
      'Close',
    ]);
  });

  it('shows nothing of a server that has not answered, and says why one could not be opened', async () => {
    const { rerender } = renderView(
      [row('serve')],
      {},
      {
        OpenServerURL: () => {
          throw new Error('not the address of a running server: "http://localhost:4173/"');
        },
      },
    );
    expect(screen.queryByText(/Running at/)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Open in browser' })).toBeNull();

    rerender({ steps: [row('serve', { serverUrl: 'http://localhost:4173/' })] });
    fireEvent.click(screen.getAllByRole('button', { name: 'Open in browser' })[0]);
    expect((await screen.findByRole('alert')).textContent).toBe(
      'not the address of a running server: "http://localhost:4173/"',
    );
  });

  it('shows why the full log could not be opened, in the result', async () => {
    renderView(
      [row('1', { status: 'failed', output: outputOf(['boom']) })],
      { success: false, error: 'step failed', logFile: '/tmp/elsewhere.log' },
      {
        OpenRunLog: () => {
          throw new Error('"/tmp/elsewhere.log" is not a run log');
        },
      },
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'Open full log' })[0]);
    expect((await screen.findByRole('alert')).textContent).toBe(
      '"/tmp/elsewhere.log" is not a run log',
    );
  });

  it("offers a tool run's full log once it ends, and says why it could not open", async () => {
    const toolLog = '/home/ada/.local/state/morvek/runs/tool.log';
    const { fake } = renderView(
      [row('1')],
      {},
      {
        GetCodeTools: [cursor],
        RunCodeTool: [{ id: 'verify', name: 'Verify Cursor', type: 'tool_check' }],
        OpenRunLog: () => {
          throw new Error('no viewer for file:// addresses');
        },
      },
    );
    fireEvent.click((await screen.findAllByRole('button', { name: 'Open with Cursor' }))[0]);
    await screen.findByText('Opening in Cursor…');
    expect(screen.queryByRole('button', { name: 'Open full log' })).toBeNull();

    act(() => {
      fake.emit('openwith:step-event', toolEvent({ step_id: 'verify', status: 'failed' }));
      fake.emit('openwith:step-event', toolEvent({ type: 'error', step_id: 'verify', error: 'x' }));
      fake.emit('openwith:complete', {
        success: false,
        error: 'step failed',
        steps: [],
        duration: '1s',
        logFile: toolLog,
      });
    });
    await screen.findByText('Failed to open in Cursor');
    // Beside the status line, and on the failed row.
    const buttons = screen.getAllByRole('button', { name: 'Open full log' });
    expect(buttons).toHaveLength(2);
    fireEvent.click(buttons[0]);
    expect(fake.callsOf('OpenRunLog').map((call) => call.args)).toEqual([[toolLog]]);
    expect((await screen.findByRole('alert')).textContent).toBe('no viewer for file:// addresses');
  });

  it('shows the Xcode box while the tools install, and progress while running', () => {
    renderView([row('1'), row('2', { status: 'running' })], {
      phase: 'executing',
      xcodeInstalling: true,
    });
    expect(screen.getByText('Installing Xcode Command Line Tools')).toBeTruthy();
    expect(screen.getByText('1 / 2 steps')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
  });

  it('keeps 100,000 lines of output in a bounded number of blocks, and redraws only the changed ones', () => {
    const lines = Array.from({ length: 100_000 }, (_, index) => `line ${index}`);
    const before = outputOf(lines);
    const { rerender } = renderView(
      [row('1', { status: 'running', expanded: true, output: before })],
      { phase: 'executing' },
    );
    const panel = screen.getByRole('region', { name: 'Output of Step 1' });
    expect(panel.children).toHaveLength(100_000 / LINES_PER_CHUNK);
    const thirdBlock = panel.children[2];
    const thirdText = thirdBlock.firstChild;

    // 250 lines more: the oldest 250 go, the first block with them, and the count of earlier
    // lines comes above the blocks. The blocks that stay keep their text as it was.
    const added = Array.from({ length: 250 }, (_, index) => `line ${100_000 + index}`);
    const after = appendLines(before, added);
    rerender({ steps: [row('1', { status: 'running', expanded: true, output: after })] });

    expect(panel.children).toHaveLength(1 + 100_000 / LINES_PER_CHUNK + 1);
    expect(panel.children[0].textContent).toBe('250 earlier lines');
    expect(panel.children[1].textContent?.split('\n')[0]).toBe('line 250');
    expect(panel.children[2]).toBe(thirdBlock);
    expect(panel.children[2].firstChild).toBe(thirdText);
    expect(thirdText?.textContent?.split('\n')[0]).toBe('line 400');
    expect(panel.lastElementChild?.textContent?.split('\n').at(-1)).toBe('line 100249');
  });

  it('keeps the text a block drew while it fills up, so that a selection in it survives', () => {
    const renderLines = (count: number) =>
      rerender({
        steps: [
          row('1', {
            status: 'running',
            expanded: true,
            output: outputOf(Array.from({ length: count }, (_, index) => `line ${index}`)),
          }),
        ],
      });
    const { rerender } = renderView([row('1', { status: 'running', expanded: true })], {
      phase: 'executing',
    });
    renderLines(37);
    const panel = screen.getByRole('region', { name: 'Output of Step 1' });
    const block = panel.children[0];
    // The nodes, and their text: a node whose text is rewritten loses the selection in it.
    const drawn = [...block.childNodes];
    const drawnText = drawn.map((node) => node.textContent);
    renderLines(60);
    // Past the end of the block: it is full, and the next block holds the rest.
    renderLines(LINES_PER_CHUNK + 3);
    expect(panel.children[0]).toBe(block);
    expect([...block.childNodes].slice(0, drawn.length)).toEqual(drawn);
    expect(drawn.map((node) => node.textContent)).toEqual(drawnText);
    expect(block.textContent).toBe(
      Array.from({ length: LINES_PER_CHUNK }, (_, index) => `line ${index}`).join('\n'),
    );
    expect(panel.children[1].textContent).toBe('line 200\nline 201\nline 202');
  });

  // Lines as a run sends them: many events per batch, batches that end inside a block.
  it.each([
    ['under the limit', 99_999, null],
    ['exactly at it', 100_000, null],
    ['one over', 100_001, '1 earlier line'],
    ['far over', 1_234_567, '1,134,567 earlier lines'],
  ])(
    'shows the newest 100,000 lines of a step %s, and copies them all',
    async (_name, total, earlier) => {
      const writeText = vi.fn(() => Promise.resolve());
      Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
      let steps = pendingRows([{ id: 'build', name: 'Build' }]);
      const batch = 9_973;
      for (let from = 0; from < total; from += batch) {
        const events = Array.from({ length: Math.min(batch, total - from) }, (_, index) =>
          stepEvent({ step_id: 'build', output: `line ${from + index + 1}` }),
        );
        steps = applyStepEvents(steps, false, events).steps;
      }
      renderView([{ ...steps[0], status: 'failed', expanded: true }], { success: false });

      const panel = screen.getByRole('region', { name: 'Output of Build' });
      const note = screen.queryByText(/earlier lines?$/);
      expect(note?.textContent ?? null).toBe(earlier);
      if (note) expect(panel.firstElementChild).toBe(note);
      const shown = [...panel.children]
        .filter((child) => child !== note)
        .map((block) => block.textContent)
        .join('\n')
        .split('\n');
      const kept = Math.min(total, 100_000);
      expect(shown).toHaveLength(kept);
      expect(shown[0]).toBe(`line ${total - kept + 1}`);
      expect(shown.at(-1)).toBe(`line ${total}`);

      fireEvent.click(screen.getByRole('button', { name: 'Copy output' }));
      await waitFor(() => expect(writeText).toHaveBeenCalledTimes(1));
      const copied = (writeText.mock.calls[0] as string[])[0].split('\n');
      expect(copied).toHaveLength(total);
      expect(copied[0]).toBe('line 1');
      expect(copied.slice(total - kept)).toEqual(shown);
    },
  );
});
