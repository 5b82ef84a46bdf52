import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ProcessInfo, RecentProject } from '../../records';
import type { Answers } from '../../test/fakeBackend';
import { ada } from '../../test/fixtures';
import { renderScreen } from '../../test/renderScreen';
import { DashboardView } from './DashboardView';

const project = (name: string): RecentProject => ({
  path: `/home/ada/Developer/${name}`,
  name,
  openedAt: '2025-05-01T10:00:00Z',
});
const shop = project('shop');
const blog = project('blog');

const tools = [
  { key: 'cursor', displayName: 'Cursor', description: 'Open project in Cursor IDE' },
  { key: 'vscode', displayName: 'VS Code', description: 'Open project in Visual Studio Code' },
];

function renderDashboard(answers: Answers, user = ada) {
  const rendered = renderScreen(
    <DashboardView />,
    {
      GetRecentProjects: [shop, blog],
      GetCodeTools: tools,
      GetSetting: '',
      SetSetting: () => undefined,
      RunCodeTool: [],
      GetTrackedProcesses: [],
      ...answers,
    },
    { user },
  );
  return { ...rendered, loaded: () => screen.findByRole('heading', { name: /Welcome back/ }) };
}

const rows = () => within(screen.getByRole('list')).getAllByRole('listitem');
/** The tool each row's main button opens with. */
const rowTools = () => rows().map((row) => within(row).getAllByRole('button')[0].textContent);

afterEach(() => {
  vi.restoreAllMocks();
});

describe('DashboardView', () => {
  it('shows placeholders on the first load, then greets and lists the projects in order', async () => {
    const { loaded } = renderDashboard({ GetSetting: 'vscode' });
    expect(screen.getByRole('status', { name: 'Loading dashboard' })).toBeTruthy();

    expect((await loaded()).textContent).toBe('Welcome back, Ada');
    expect(screen.getByText("Let's continue working on your apps.")).toBeTruthy();
    expect(rows().map((row) => row.textContent?.split('/')[0])).toEqual(['shop', 'blog']);
    expect(rowTools()).toEqual(['VS Code', 'VS Code']);
  });

  it('greets a user without a name by the e-mail, and offers no open button without tools', async () => {
    const { loaded } = renderDashboard(
      { GetRecentProjects: [], GetCodeTools: [] },
      { ...ada, name: '', email: 'grace@example.com' },
    );
    expect((await loaded()).textContent).toBe('Welcome back, grace');
    expect(screen.getByText("Let's start building something.")).toBeTruthy();
    expect(screen.queryByText('Recent projects')).toBeNull();
  });

  it('keeps the view and only logs when the data cannot be loaded', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { loaded } = renderDashboard({
      GetRecentProjects: () => {
        throw new Error('database is locked');
      },
    });
    await loaded();
    expect(log).toHaveBeenCalledWith('Failed to load dashboard data:', 'database is locked');
    expect(screen.queryByText('Recent projects')).toBeNull();
  });

  it('makes a tool chosen on one row the default of every row and remembers it', async () => {
    const { fake, loaded } = renderDashboard({});
    await loaded();
    const [shopRow, blogRow] = rows();
    const press = (row: HTMLElement) =>
      act(async () => {
        const chevron = within(row).getByRole('button', { name: 'More tools' });
        fireEvent.pointerDown(chevron, { button: 0, ctrlKey: false, pointerType: 'mouse' });
        // The open menu starts watching presses outside it after a tick.
        await new Promise((resolve) => setTimeout(resolve, 0));
      });
    await press(shopRow);
    // A press on another row's chevron closes the first menu and opens that row's.
    await press(blogRow);
    const menu = screen.getByRole('menu');
    expect(menu.getAttribute('aria-labelledby')).toBe(
      within(blogRow).getByRole('button', { name: 'More tools' }).id,
    );

    fireEvent.click(screen.getByRole('menuitemradio', { name: 'VS Code' }));

    expect(screen.queryByRole('menu')).toBeNull();
    expect(rowTools()).toEqual(['VS Code', 'VS Code']);
    expect(fake.callsOf('SetSetting').map((c) => c.args)).toEqual([['last_code_tool', 'vscode']]);
    expect(fake.callsOf('RunCodeTool').map((c) => c.args)).toEqual([['vscode', blog.path]]);

    fireEvent.click(within(shopRow).getByRole('button', { name: 'VS Code' }));
    expect(fake.callsOf('RunCodeTool').map((c) => c.args)[1]).toEqual(['vscode', shop.path]);
  });

  it.each([
    ['a folder ending in "/" under its whole path', '/home/ada/notes/', '/home/ada/notes/'],
    ['a folder under its last path piece', '/home/ada/notes', 'notes'],
  ])('imports %s and loads again', async (_case, chosen, name) => {
    const { fake, loaded } = renderDashboard({
      BrowseForDirectory: chosen,
      AddRecentProject: () => undefined,
    });
    await loaded();
    fireEvent.click(screen.getByRole('button', { name: /Open existing project/ }));
    const dialog = screen.getByRole('dialog', { name: 'Open existing project' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Choose folder' }));

    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(fake.callsOf('GetRecentProjects')).toHaveLength(2));
    expect(fake.callsOf('AddRecentProject').map((c) => c.args)).toEqual([[chosen, name]]);
  });

  it('adds nothing and does not load again when the folder chooser is cancelled', async () => {
    const { fake, loaded } = renderDashboard({ BrowseForDirectory: '' });
    await loaded();
    fireEvent.click(screen.getByRole('button', { name: /Open existing project/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Choose folder' }));

    await waitFor(() => expect(fake.callNames()).toContain('BrowseForDirectory'));
    await act(async () => {});
    expect(fake.callNames()).not.toContain('AddRecentProject');
    expect(fake.callsOf('GetRecentProjects')).toHaveLength(1);
  });

  it("shows a project's server while it answers, and opens it in the browser", async () => {
    const process = (projectDir: string, port: string, url?: string): ProcessInfo => ({
      pid: Number(port),
      stepName: 'Start the web server',
      projectDir,
      port,
      startedAt: '10:00:00',
      ...(url === undefined ? {} : { url }),
    });
    let blogAnswers = false;
    const { fake, loaded } = renderDashboard({
      GetTrackedProcesses: () => [
        process(shop.path, '4173', 'http://localhost:4173/'),
        // Not up yet, then up.
        process(blog.path, '5173', blogAnswers ? 'http://localhost:5173/' : undefined),
        process('/home/ada/Developer/elsewhere', '8000', 'http://localhost:8000/'),
      ],
      OpenServerURL: () => undefined,
    });
    await loaded();
    const [shopRow, blogRow] = rows();
    expect(
      (await within(shopRow).findByText('http://localhost:4173/')).closest('p')?.textContent,
    ).toBe('Running at http://localhost:4173/');
    expect(within(blogRow).queryByText(/Running at/)).toBeNull();
    expect(screen.queryByText('http://localhost:8000/')).toBeNull();

    fireEvent.click(within(shopRow).getByRole('button', { name: 'Open in browser' }));
    expect(fake.callsOf('OpenServerURL').map((c) => c.args)).toEqual([['http://localhost:4173/']]);

    // A server that comes up meanwhile shows on its row.
    blogAnswers = true;
    act(() =>
      fake.emit('openwith:server-ready', {
        step_id: 'serve',
        port: 5173,
        url: 'http://localhost:5173/',
      }),
    );
    expect(await within(blogRow).findByText('http://localhost:5173/')).toBeTruthy();
  });

  it('loads again when the template gallery closes', async () => {
    const { fake, loaded } = renderDashboard({ GetTemplates: [] });
    await loaded();
    fireEvent.click(screen.getByRole('button', { name: /Start from a template/ }));
    const gallery = await screen.findByRole('dialog', { name: 'App templates' });

    fireEvent.keyDown(gallery, { key: 'Escape' });

    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(fake.callsOf('GetRecentProjects')).toHaveLength(2));
  });
});
