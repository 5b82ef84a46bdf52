import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { BackendContext } from '../../hooks/useBackend';
import type { InstallPreview } from '../../records';
import { deferred, fakeBackend, type Answers } from '../../test/fakeBackend';
import InstallDialog from './InstallDialog';
import { stepEvent } from '../../test/fixtures';

const home = '/home/ada/Developer';

const preview = (patch: Partial<InstallPreview> = {}): InstallPreview => ({
  projectDir: `${home}/next-app`,
  envVars: [],
  steps: [
    { id: 'setup', name: 'Set up', type: 'command' },
    { id: 'build', name: 'Build', type: 'command' },
    { id: 'lint', name: 'Lint', type: 'command' },
  ],
  ...patch,
});

const free = (name: string) => ({ exists: false, path: `${home}/${name}`, hasTaskFile: false });

function renderInstall(answers: Answers) {
  const fake = fakeBackend({
    GetSetting: 'standard',
    SetSetting: () => undefined,
    CheckProjectDir: free,
    PrepareInstallation: preview(),
    StartInstallation: () => undefined,
    RecordErrorFingerprint: 1,
    ClearErrorFingerprints: () => undefined,
    ...answers,
  });
  const onClose = vi.fn();
  render(
    <BackendContext value={fake.backend}>
      <InstallDialog
        templateId={3}
        templateName="Next.js App"
        defaultProjectName="next-app"
        onClose={onClose}
      />
    </BackendContext>,
  );
  return { fake, onClose };
}

const nameField = () => screen.getByRole('textbox', { name: 'Project name' });
const button = (name: string | RegExp) => screen.getByRole('button', { name });
/** The line under the wizard's title, which names the phase. */
function phaseLine(): string | null | undefined {
  const wizard = screen.getByRole('dialog', { name: 'Install Next.js App', hidden: true });
  return document.getElementById(wizard.getAttribute('aria-describedby') ?? '')?.textContent;
}
const expectPhase = (line: string) => waitFor(() => expect(phaseLine()).toBe(line));

/** Waits for the stored mode to arrive, then prepares the shown name in standard mode. */
async function prepareStandard() {
  await waitFor(() => expect(button('Prepare installation')).toBeTruthy());
  fireEvent.click(button('Prepare installation'));
}

/** A run in which Build fails with an error line and Lint is skipped. */
function failBuild(fake: ReturnType<typeof fakeBackend>, logFile?: string) {
  act(() => {
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'status', step_id: 'setup', status: 'running' }),
    );
    fake.emit('install:step-event', stepEvent({ step_id: 'setup', output: 'installing' }));
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'status', step_id: 'setup', status: 'success' }),
    );
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'status', step_id: 'build', status: 'running' }),
    );
    fake.emit('install:step-event', stepEvent({ step_id: 'build', output: 'compiling' }));
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'error', step_id: 'build', error: 'exit status 1' }),
    );
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'status', step_id: 'build', status: 'failed' }),
    );
    fake.emit(
      'install:step-event',
      stepEvent({ type: 'status', step_id: 'lint', status: 'skipped' }),
    );
    fake.emit('install:complete', { success: false, steps: [], duration: '1.2s', logFile });
  });
}

describe('InstallDialog', () => {
  it('turns white space in the name into "-" and closes on Escape while naming', async () => {
    const { fake, onClose } = renderInstall({});
    expect((nameField() as HTMLInputElement).value).toBe('next-app');

    fireEvent.change(nameField(), { target: { value: 'my new\t  app' } });
    expect((nameField() as HTMLInputElement).value).toBe('my-new-app');
    fireEvent.change(nameField(), { target: { value: '   ' } });
    expect((nameField() as HTMLInputElement).value).toBe('-');
    await waitFor(() =>
      expect(button('Prepare installation').hasAttribute('disabled')).toBe(false),
    );

    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(fake.callsOf('GetSetting')[0].args).toEqual(['install_mode']);
  });

  it('remembers the chosen mode and names its button after it', () => {
    const { fake } = renderInstall({ GetSetting: '' });
    expect(button('Set up project')).toBeTruthy();

    fireEvent.click(button(/Standard install/));

    expect(button(/Standard install/).getAttribute('aria-pressed')).toBe('true');
    expect(button('Prepare installation')).toBeTruthy();
    expect(fake.callsOf('SetSetting')[0].args).toEqual(['install_mode', 'standard']);
  });

  it("shows the back-end's refusal of a name, and goes back to naming on Try again", async () => {
    const refusal = 'project name "a:b" contains characters not allowed on macOS or Windows';
    const { fake } = renderInstall({
      CheckProjectDir: () => {
        throw new Error(refusal);
      },
    });
    fireEvent.change(nameField(), { target: { value: 'a:b' } });
    await prepareStandard();

    await expectPhase('An error occurred');
    expect(screen.getByText(refusal)).toBeTruthy();
    expect(fake.callNames()).not.toContain('PrepareInstallation');

    fireEvent.click(button('Try again'));
    expect((nameField() as HTMLInputElement).value).toBe('a:b');
  });

  it.each([
    [false, ['Choose a different name', 'Overwrite existing folder']],
    [true, ['Choose a different name', 'Overwrite existing folder', 'Use existing folder']],
  ])('offers the choices for an existing folder (task file: %s)', async (hasTaskFile, labels) => {
    renderInstall({
      CheckProjectDir: (name) => ({ exists: true, path: `${home}/${name}`, hasTaskFile }),
    });
    await prepareStandard();

    await expectPhase('Folder already exists');
    expect(screen.getByText(`${home}/next-app`)).toBeTruthy();
    const choices = screen.getAllByRole('button').map((choice) => choice.textContent);
    for (const label of labels) expect(choices.some((text) => text?.startsWith(label))).toBe(true);
    expect(choices.some((text) => text?.startsWith('Use existing folder'))).toBe(hasTaskFile);
  });

  it('overwrites a folder, uses an existing one, or goes back to naming', async () => {
    const conflict = { exists: true, path: `${home}/next-app`, hasTaskFile: true };
    const { fake } = renderInstall({
      CheckProjectDir: conflict,
      RemoveProjectDir: () => undefined,
      PrepareExistingProject: preview({ envVars: [{ name: 'PORT', required: false }] }),
      PrepareInstallation: preview({ envVars: [{ name: 'PORT', required: false }] }),
    });
    const choose = async (label: string) => {
      await prepareStandard();
      fireEvent.click(await screen.findByRole('button', { name: new RegExp(label) }));
    };

    await choose('Choose a different name');
    expect(nameField()).toBeTruthy();

    await choose('Overwrite existing folder');
    await expectPhase('Configure environment variables');
    expect(fake.callsOf('RemoveProjectDir').map((c) => c.args)).toEqual([[conflict.path]]);
    expect(fake.callsOf('PrepareInstallation').map((c) => c.args)).toEqual([[3, 'next-app']]);
    expect(fake.callNames().indexOf('RemoveProjectDir')).toBeLessThan(
      fake.callNames().indexOf('PrepareInstallation'),
    );
  });

  it('builds on an existing folder by its full path', async () => {
    const { fake } = renderInstall({
      CheckProjectDir: { exists: true, path: `${home}/next-app`, hasTaskFile: true },
      PrepareExistingProject: preview({ envVars: [{ name: 'PORT', required: false }] }),
    });
    await prepareStandard();
    fireEvent.click(await screen.findByRole('button', { name: /Use existing folder/ }));

    await expectPhase('Configure environment variables');
    expect(fake.callsOf('PrepareExistingProject')[0].args).toEqual([3, `${home}/next-app`]);
    expect(fake.callNames()).not.toContain('RemoveProjectDir');
  });

  it('asks for the variables and starts with every one of them, empty ones included', async () => {
    const { fake } = renderInstall({
      PrepareInstallation: preview({
        envVars: [
          { name: 'API_KEY', description: 'Your key', required: true },
          { name: 'PORT', default: '3000', required: false },
          { name: 'REGION', required: false },
          { name: 'DB_PASSWORD', default: 'dev-pass', required: false, secret: true },
        ],
      }),
    });
    await prepareStandard();
    await expectPhase('Configure environment variables');
    const start = button('Start installation');
    const key = screen.getByRole('textbox', { name: /API_KEY/ });
    expect(screen.getByText('Your key')).toBeTruthy();
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'PORT' }).value).toBe('3000');
    // A secret is typed into a field that shows dots, its default too.
    const secret = screen.getByLabelText<HTMLInputElement>('DB_PASSWORD');
    expect([secret.type, secret.value, secret.placeholder]).toEqual(['password', 'dev-pass', '']);
    expect(screen.getAllByRole('textbox')).toHaveLength(3);
    expect(start.hasAttribute('disabled')).toBe(true);

    fireEvent.change(key, { target: { value: '   ' } });
    expect(start.hasAttribute('disabled')).toBe(true);
    fireEvent.change(key, { target: { value: 'k-1' } });
    fireEvent.click(start);

    await expectPhase('Running steps (0/3)');
    expect(fake.callsOf('StartInstallation')[0].args).toEqual([
      { API_KEY: 'k-1', PORT: '3000', REGION: '', DB_PASSWORD: 'dev-pass' },
    ]);
  });

  it('starts at once without variables, follows the steps, and ends with the result', async () => {
    const { fake, onClose } = renderInstall({});
    await prepareStandard();

    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(1));
    expect(fake.callsOf('StartInstallation')[0].args).toEqual([{}]);
    await expectPhase('Running steps (0/3)');

    act(() => {
      fake.emit(
        'install:step-event',
        stepEvent({ type: 'status', step_id: 'setup', status: 'running' }),
      );
      fake.emit(
        'install:step-event',
        stepEvent({ type: 'debug', output: 'DEBUG: Running: npm i' }),
      );
      fake.emit(
        'install:step-event',
        stepEvent({ type: 'status', step_id: 'setup', status: 'success' }),
      );
    });
    await expectPhase('Running steps (1/3)');
    expect(screen.getByText('1 / 3 steps')).toBeTruthy();

    // Nothing closes the dialog while the run is under way; Cancel asks the back-end to stop.
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    fireEvent.click(button('Cancel installation'));
    expect(fake.callNames()).toContain('CancelInstallation');

    fireEvent.click(screen.getByRole('button', { name: /Set up/ }));
    expect(screen.getByText('DEBUG: Running: npm i')).toBeTruthy();

    act(() => {
      fake.emit(
        'install:step-event',
        stepEvent({ type: 'status', step_id: 'build', status: 'success' }),
      );
      fake.emit(
        'install:step-event',
        stepEvent({ type: 'status', step_id: 'lint', status: 'success' }),
      );
      fake.emit('install:complete', { success: true, steps: [], duration: '2.5s' });
    });

    expect(await screen.findByText('Completed in 2.5s')).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'Install Next.js App' })).toBeTruthy();
    await expectPhase('Installation complete');
    expect(screen.getAllByText('Installation complete')).toHaveLength(2); // phase line and result
    expect(screen.getByText(`${home}/next-app`)).toBeTruthy();
    expect(screen.queryByText('Connection issue detected')).toBeNull();
    await waitFor(() => expect(fake.callNames()).toContain('ClearErrorFingerprints'));

    // The footer's Close and the dialog's own close button.
    const closeButtons = screen.getAllByRole('button', { name: 'Close' });
    expect(closeButtons).toHaveLength(2);
    fireEvent.click(closeButtons[0]);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('retries a failed run in place and offers a report at the second identical failure', async () => {
    let seen = 0;
    const { fake } = renderInstall({
      // The failed run's folder exists when "Try again" checks the name again.
      CheckProjectDir: () =>
        fake.callsOf('RemoveProjectDir').length < fake.callsOf('StartInstallation').length
          ? { exists: true, path: `${home}/next-app`, hasTaskFile: true }
          : free('next-app'),
      RemoveProjectDir: () => undefined,
      RecordErrorFingerprint: () => ++seen,
      SendFeedback: () => undefined,
    });
    await prepareStandard();
    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(1));

    failBuild(fake);
    await expectPhase('Installation failed');
    await waitFor(() => expect(fake.callsOf('RecordErrorFingerprint')).toHaveLength(1));
    const fingerprint = fake.callsOf('RecordErrorFingerprint')[0].args[0];
    expect(screen.getByText('1 step skipped')).toBeTruthy();
    // The failed step is open and shows its output; the skipped one is folded away.
    expect(screen.getByText(/compiling/).textContent).toBe('compiling\nERROR: exit status 1');
    expect(screen.queryByRole('dialog', { name: 'Send error report' })).toBeNull();

    fireEvent.click(screen.getAllByRole('button', { name: 'Try again' })[0]);
    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(2));
    expect(fake.callsOf('RemoveProjectDir').map((c) => c.args)).toEqual([[`${home}/next-app`]]);
    expect(screen.queryByText('Folder already exists')).toBeNull();

    const logFile = `${home}/.local/state/morvek/runs/next-app.log`;
    failBuild(fake, logFile);
    const report = await screen.findByRole('dialog', { name: 'Send error report' });
    expect(fake.callsOf('RecordErrorFingerprint')[1].args[0]).toBe(fingerprint);
    expect(within(report).getByRole('checkbox', { name: 'Include step logs' })).toHaveProperty(
      'checked',
      true,
    );

    fireEvent.click(within(report).getByRole('button', { name: 'Send report' }));

    expect(await screen.findByText('Report sent. Thank you!')).toBeTruthy();
    expect(fake.callsOf('SendFeedback')[0].args).toEqual([
      [
        '--- Step Logs ---',
        '',
        'Step: Build (FAILED)',
        '> compiling',
        '> ERROR: exit status 1',
        '',
        `Full log: ${logFile}`,
      ].join('\n'),
    ]);
  });

  it('counts no failure of a run the user cancelled', async () => {
    const { fake } = renderInstall({ CancelInstallation: () => undefined });
    await prepareStandard();
    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(1));

    fireEvent.click(button('Cancel installation'));
    act(() =>
      fake.emit('install:complete', {
        success: false,
        error: 'cancelled',
        steps: [],
        duration: '1s',
      }),
    );

    await expectPhase('Installation failed');
    await act(async () => {});
    expect(fake.callNames()).toContain('CancelInstallation');
    expect(fake.callNames()).not.toContain('RecordErrorFingerprint');
  });

  it('asks for a description when the report would be empty', async () => {
    const { fake } = renderInstall({ RecordErrorFingerprint: 2, SendFeedback: () => undefined });
    await prepareStandard();
    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(1));
    const logFile = `${home}/.local/state/morvek/runs/next-app.log`;
    failBuild(fake, logFile);
    const report = await screen.findByRole('dialog', { name: 'Send error report' });

    fireEvent.click(within(report).getByRole('checkbox', { name: 'Include step logs' }));
    fireEvent.click(within(report).getByRole('button', { name: 'Send report' }));

    expect((await within(report).findByRole('alert')).textContent).toBe(
      'Please describe what happened or include step logs.',
    );
    expect(fake.callNames()).not.toContain('SendFeedback');

    fireEvent.click(within(report).getByRole('button', { name: 'Skip' }));
    expect(screen.queryByRole('dialog', { name: 'Send error report' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Install Next.js App' })).toBeTruthy();
  });

  it("hands a Cowork project over once and shows the hand-off's failure", async () => {
    const { fake } = renderInstall({
      GetSetting: 'cowork',
      PrepareCoworkInstallation: { projectDir: `${home}/next-app`, prompt: 'Build it', slug: '' },
      OpenCowork: () => {
        throw new Error('not implemented: OpenCowork');
      },
    });
    fireEvent.click(button('Set up project'));

    await expectPhase('Ready for Claude Cowork');
    expect(await screen.findByText('Could not open Claude Cowork')).toBeTruthy();
    expect(screen.getByText('not implemented: OpenCowork')).toBeTruthy();
    expect(fake.callsOf('OpenCowork').map((c) => c.args)).toEqual([
      [`${home}/next-app`, 'Build it', ''],
    ]);
    expect(fake.callsOf('PrepareCoworkInstallation')[0].args).toEqual([3, 'next-app']);
  });

  it('hands an existing folder to Cowork by its full path and stays on the hand-off line', async () => {
    const prepared = deferred<{ projectDir: string; prompt: string; slug: string }>();
    const { fake } = renderInstall({
      GetSetting: 'cowork',
      CheckProjectDir: { exists: true, path: `${home}/next-app`, hasTaskFile: true },
      PrepareCoworkExistingProject: () => prepared.promise,
      OpenCowork: () => undefined,
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Set up project' }));
    fireEvent.click(await screen.findByRole('button', { name: /Use existing folder/ }));

    await expectPhase('Setting up project…');
    expect(screen.getByText('Setting up project for Claude Cowork…')).toBeTruthy();
    await act(async () => {
      prepared.resolve({ projectDir: `${home}/next-app`, prompt: '', slug: 'next-app' });
      await prepared.promise;
    });

    await expectPhase('Ready for Claude Cowork');
    expect(screen.getByText('API credentials saved to .env')).toBeTruthy();
    expect(screen.getByText('Opening Claude Cowork…')).toBeTruthy();
    expect(fake.callsOf('PrepareCoworkExistingProject')[0].args).toEqual([3, `${home}/next-app`]);
    expect(fake.callsOf('OpenCowork').map((c) => c.args)).toEqual([
      [`${home}/next-app`, '', 'next-app'],
    ]);
    expect(fake.callNames()).not.toContain('RemoveProjectDir');
  });

  it('closes the tool menu on Escape and keeps the dialog open', async () => {
    const { fake, onClose } = renderInstall({
      GetCodeTools: [{ key: 'cursor', displayName: 'Cursor', description: '' }],
    });
    await prepareStandard();
    await waitFor(() => expect(fake.callsOf('StartInstallation')).toHaveLength(1));
    act(() => fake.emit('install:complete', { success: true, steps: [], duration: '1s' }));

    fireEvent.keyDown(await screen.findByRole('button', { name: 'More tools' }), { key: 'Enter' });
    const menu = screen.getByRole('menu');
    fireEvent.keyDown(menu, { key: 'Escape' });

    expect(screen.queryByRole('menu')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('dialog', { name: 'Install Next.js App' })).toBeTruthy();
  });
});
