import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { APIToken, ProcessInfo } from '../../records';
import type { Answers } from '../../test/fakeBackend';
import { renderScreen } from '../../test/renderScreen';
import { SettingsView } from './SettingsView';
import { DEFAULT_PLATFORM_ADDRESS } from '../../platformAddress';

const token = (id: string, patch: Partial<APIToken> = {}): APIToken => ({
  id,
  token: `mvk_live_${id}_0123456789abcdef`,
  user_id: 'u1',
  expires_at: 0,
  is_expired: false,
  ...patch,
});

const process = (pid: number, projectDir: string, port?: string): ProcessInfo => ({
  pid,
  stepName: `step ${pid}`,
  projectDir,
  port,
  startedAt: '14:03:07',
});

const home = '/home/ada/morvek-development';
const address = 'https://platform.example.test';

async function renderSettings(answers: Answers = {}) {
  const rendered = renderScreen(<SettingsView />, {
    GetDevHomeDir: home,
    GetAuthServiceURL: address,
    GetAPITokens: [],
    GetTrackedProcesses: [],
    ...answers,
  });
  await screen.findByRole('heading', { name: 'Settings' });
  return rendered;
}

const section = (name: string) => screen.getByRole('region', { name });
const tokenRows = () => within(section('API tokens')).getAllByRole('row').slice(1);

let writeText: ReturnType<typeof vi.fn>;
beforeEach(() => {
  writeText = vi.fn(() => Promise.resolve());
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => {
  vi.restoreAllMocks();
});

describe('SettingsView', () => {
  it('lists tokens cut short, with their expiry and state, and copies one in full', async () => {
    const expiring = token('b', { expires_at: 1767225600, is_expired: true });
    await renderSettings({ GetAPITokens: [token('a'), expiring] });

    await waitFor(() => expect(tokenRows()).toHaveLength(2));
    const cells = tokenRows().map((row) =>
      within(row)
        .getAllByRole('cell')
        .slice(0, 3)
        .map((cell) => cell.textContent),
    );
    expect(cells).toEqual([
      ['mvk_live_a_0…cdef', 'Never', 'Active'],
      ['mvk_live_b_0…cdef', new Date(1767225600 * 1000).toLocaleDateString(), 'Expired'],
    ]);

    fireEvent.click(within(tokenRows()[1]).getByRole('button', { name: 'Copy token' }));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith(expiring.token));
  });

  it('creates a token without expiry, shows it once, and loads the list again', async () => {
    const created = token('new');
    const { fake } = await renderSettings({
      GetAPITokens: () => (fake.callsOf('CreateNewAPIToken').length > 0 ? [created] : []),
      CreateNewAPIToken: created,
    });
    const tokens = section('API tokens');
    expect(await within(tokens).findByText('No tokens yet')).toBeTruthy();
    const expiry = within(tokens).getByRole<HTMLSelectElement>('combobox', {
      name: 'Create new token',
    });
    expect(expiry.selectedOptions[0].textContent).toBe('90 days');

    fireEvent.change(expiry, { target: { value: '0' } });
    fireEvent.click(within(tokens).getByRole('button', { name: 'Create key' }));

    expect(await within(tokens).findByText(created.token)).toBeTruthy();
    expect(fake.callsOf('CreateNewAPIToken').map((c) => c.args)).toEqual([[0]]);
    await waitFor(() => expect(tokenRows()).toHaveLength(1));

    fireEvent.click(within(tokens).getByRole('button', { name: 'Copy' }));
    expect(await within(tokens).findByRole('button', { name: 'Copied' })).toBeTruthy();
    expect(writeText).toHaveBeenCalledWith(created.token);

    fireEvent.click(within(tokens).getByRole('button', { name: 'Dismiss' }));
    expect(within(tokens).queryByText(created.token)).toBeNull();
  });

  it('deletes one token without loading the list again, and shows a failure', async () => {
    const { fake } = await renderSettings({
      GetAPITokens: [token('a'), token('b'), token('c')],
      DeleteAPIToken: (id) => {
        if (id === 'c') throw new Error('failed to delete token (status 500): oops');
      },
    });
    await waitFor(() => expect(tokenRows()).toHaveLength(3));

    fireEvent.click(within(tokenRows()[1]).getByRole('button', { name: 'Delete token' }));
    await waitFor(() => expect(tokenRows()).toHaveLength(2));
    expect(tokenRows().map((row) => row.textContent?.slice(0, 10))).toEqual([
      'mvk_live_a',
      'mvk_live_c',
    ]);
    expect(fake.callsOf('GetAPITokens')).toHaveLength(1);

    fireEvent.click(within(tokenRows()[1]).getByRole('button', { name: 'Delete token' }));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'failed to delete token (status 500): oops',
    );
    expect(tokenRows()).toHaveLength(2);
  });

  it('shows unsaved changes only while the directory differs, and saves it', async () => {
    const { fake } = await renderSettings({
      BrowseForDirectory: '/srv/projects',
      SetDevHomeDir: () => undefined,
    });
    const devHome = section('Development home directory');
    const field = within(devHome).getByRole<HTMLInputElement>('textbox');
    const save = within(devHome).getByRole('button', { name: 'Save changes' });
    expect(field.value).toBe(home);

    fireEvent.change(field, { target: { value: `${home}-2` } });
    expect(within(devHome).getByText('You have unsaved changes.')).toBeTruthy();
    expect(save.hasAttribute('disabled')).toBe(false);

    fireEvent.change(field, { target: { value: home } });
    expect(within(devHome).queryByText('You have unsaved changes.')).toBeNull();
    expect(save.hasAttribute('disabled')).toBe(true);

    fireEvent.click(within(devHome).getByRole('button', { name: 'Browse' }));
    await waitFor(() => expect(field.value).toBe('/srv/projects'));
    fireEvent.click(save);

    expect(await screen.findByText('Settings saved.')).toBeTruthy();
    expect(fake.callsOf('SetDevHomeDir').map((c) => c.args)).toEqual([['/srv/projects']]);
    expect(within(devHome).queryByText('You have unsaved changes.')).toBeNull();
  });

  it.each([
    ['"Later" keeps the user signed in', 'Later', 0],
    ['"Sign out now" signs out', 'Sign out now', 1],
  ])('asks to sign in again after a new address: %s', async (_case, answer, signOuts) => {
    const { fake, auth } = await renderSettings({ SetAuthServiceURL: () => undefined });
    const server = section('API server');
    const field = within(server).getByRole<HTMLInputElement>('textbox');
    expect(field.placeholder).toBe(DEFAULT_PLATFORM_ADDRESS);
    expect(field.value).toBe(address);

    fireEvent.change(field, { target: { value: 'http://127.0.0.1:8080' } });
    fireEvent.click(within(server).getByRole('button', { name: 'Save changes' }));
    const dialog = await screen.findByRole('dialog', { name: 'Server changed' });
    expect(fake.callsOf('SetAuthServiceURL').map((c) => c.args)).toEqual([
      ['http://127.0.0.1:8080'],
    ]);

    fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(auth.logout).toHaveBeenCalledTimes(signOuts);
    expect(within(server).queryByText('You have unsaved changes.')).toBeNull();
  });

  it('shows a failed save of the address in the banner', async () => {
    await renderSettings({
      SetAuthServiceURL: () => {
        throw new Error('URL cannot be empty');
      },
    });
    const server = section('API server');
    fireEvent.change(within(server).getByRole('textbox'), { target: { value: '' } });
    fireEvent.click(within(server).getByRole('button', { name: 'Save changes' }));

    expect((await screen.findByRole('alert')).textContent).toBe(
      'Failed to save server URL: URL cannot be empty',
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('groups the processes of one project under one Stop, and stops that project', async () => {
    let running = [process(11, '/dev/shop', '3000'), process(12, ''), process(13, '/dev/shop')];
    const { fake } = await renderSettings({
      GetTrackedProcesses: () => running,
      KillProjectProcesses: (dir) => {
        running = running.filter((p) => p.projectDir !== dir);
      },
    });
    const processes = section('Background processes');
    const shop = await within(processes).findByRole('group', { name: '/dev/shop' });
    expect(
      within(processes)
        .getAllByRole('group')
        .map((g) => g.getAttribute('aria-label')),
    ).toEqual(['/dev/shop', 'Unknown']);
    expect(
      within(shop)
        .getAllByRole('listitem')
        .map((row) => row.textContent),
    ).toEqual(['step 11:3000PID 11 · started 14:03:07', 'step 13PID 13 · started 14:03:07']);
    expect(within(shop).getAllByRole('button')).toHaveLength(1);

    fireEvent.click(within(shop).getByRole('button', { name: 'Stop' }));

    await waitFor(() => expect(within(processes).getAllByRole('group')).toHaveLength(1));
    expect(fake.callsOf('KillProjectProcesses').map((c) => c.args)).toEqual([['/dev/shop']]);
    expect(within(processes).getByRole('button', { name: 'Stop all processes' })).toBeTruthy();
  });

  it('stops all processes and offers no "Stop all processes" once none are left', async () => {
    let running = [process(21, '/dev/blog')];
    await renderSettings({
      GetTrackedProcesses: () => running,
      KillAllProcesses: () => {
        running = [];
      },
    });
    const processes = section('Background processes');
    fireEvent.click(await within(processes).findByRole('button', { name: 'Stop all processes' }));

    expect(
      await within(processes).findByText('All background processes have been stopped.'),
    ).toBeTruthy();
    expect(within(processes).getByText('No running processes')).toBeTruthy();
    expect(within(processes).queryByRole('button', { name: 'Stop all processes' })).toBeNull();
  });
});
