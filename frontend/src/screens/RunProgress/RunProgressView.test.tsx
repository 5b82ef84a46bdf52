import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { LINES_PER_BLOCK } from './OutputPanel';
import { RunProgressView, type RunProgressViewProps } from './RunProgressView';
import { countSteps, type StepRowData } from './stepRows';

const row = (id: string, patch: Partial<StepRowData> = {}): StepRowData => ({
  id,
  name: `Step ${id}`,
  status: 'success',
  outputLines: [],
  expanded: false,
  ...patch,
});

function renderView(steps: StepRowData[], patch: Partial<RunProgressViewProps> = {}) {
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
    projectDir: '/home/ada/Developer/app',
    ...actions,
    ...patch,
  };
  const view = render(<RunProgressView {...props} />);
  return {
    ...actions,
    rerender: (next: Partial<RunProgressViewProps>) =>
      view.rerender(<RunProgressView {...props} {...next} />),
  };
}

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
    const steps = [row('1', { status: 'failed', outputLines: ['npm ERR!', offline] })];
    const { rerender } = renderView(steps, { success: false });
    expect(screen.getByText('Connection issue detected')).toBeTruthy();
    expect(screen.getByText(/click "Try again"\.$/)).toBeTruthy();

    rerender({ success: true });
    expect(screen.queryByText('Connection issue detected')).toBeNull();
  });

  it.each([
    ['running', 'executing', null, ['Cancel installation']],
    ['succeeded', 'complete', true, ['Close']],
    ['failed', 'complete', false, ['Try again', 'Try again', 'Close']],
  ] as const)('offers the buttons of a run that %s', (_name, phase, success, labels) => {
    renderView([row('1', { status: phase === 'executing' ? 'running' : 'success' })], {
      phase,
      success,
    });
    const list = screen.getByRole('group', { name: 'Steps' });
    const buttons = screen
      .getAllByRole('button')
      .filter((button) => !list.contains(button))
      .map((button) => button.textContent);
    expect(buttons).toEqual(labels);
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

  it('keeps 100,000 lines of output in a bounded number of blocks, in order', () => {
    const lines = Array.from({ length: 100_000 }, (_, index) => `line ${index}`);
    const { rerender } = renderView(
      [row('1', { status: 'running', expanded: true, outputLines: lines })],
      {
        phase: 'executing',
      },
    );
    const panel = screen.getByRole('log', { name: 'Output of Step 1' });
    expect(panel.children).toHaveLength(100_000 / LINES_PER_BLOCK);
    const firstBlock = panel.children[0];

    rerender({
      steps: [
        row('1', { status: 'running', expanded: true, outputLines: [...lines, 'line 100000'] }),
      ],
    });

    expect(panel.children).toHaveLength(100_000 / LINES_PER_BLOCK + 1);
    expect(panel.children[0]).toBe(firstBlock);
    expect(panel.lastElementChild?.textContent).toBe('line 100000');
    expect(panel.children[1].textContent?.split('\n')[0]).toBe(`line ${LINES_PER_BLOCK}`);
  });
});
