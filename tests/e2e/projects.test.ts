// After a project exists: opening it in a coding tool from the result screen and from the
// dashboard (stand-in tools first on the back-end's PATH record each start), importing a folder,
// and the development servers that installations leave running, listed and stopped in Settings.

import type { Locator, Page } from '@playwright/test';
import { mkdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import {
  chooseDirectoryNext,
  expect,
  expectBridge,
  screenshotPath,
  test,
  type Services,
} from './fixtures';
import { sidebar, signIn } from './session';
import { freshName, openGallery, RUN_LIMIT, startProject } from './wizard';

test.use({ viewport: { width: 1200, height: 800 } });
test.setTimeout(180_000);

/** The launches the stand-in tools recorded: [directory, arguments] each. */
async function toolLaunches(services: Services): Promise<[string, string][]> {
  const text = await readFile(services.toolLaunches, 'utf8').catch(() => '');
  return text
    .split('\n')
    .filter((line) => line !== '')
    .map((line) => line.split('\t') as [string, string]);
}

/** Installs the Static Site sample through the page and leaves its dialog on the result. */
async function installStaticSite(page: Page, services: Services, name: string): Promise<Locator> {
  await openGallery(page, services);
  const dialog = await startProject(page, 'Static Site', name);
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  await dialog.getByRole('button', { name: 'Start installation' }).click();
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
  return dialog;
}

async function showProjects(page: Page): Promise<void> {
  await sidebar(page).getByRole('button', { name: 'Projects' }).click();
  await expect(page.getByRole('heading', { name: /^Welcome back, / })).toBeVisible();
}

async function showSettings(page: Page): Promise<void> {
  await sidebar(page).getByRole('button', { name: 'Settings' }).click();
  await expect(page.getByRole('heading', { name: 'Settings', exact: true })).toBeVisible();
}

test('opens a new project in a coding tool from the result screen and from the dashboard', async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'SetSetting', 'last_code_tool', '');
  const name = freshName('tools');
  const projectDir = path.join(services.devHome, name);
  const dialog = await installStaticSite(page, services, name);
  const before = (await toolLaunches(services)).length;

  // The result screen offers the tools; choosing one from the menu opens the project with it.
  await dialog.getByRole('button', { name: 'More tools' }).click();
  await page.getByRole('menuitemradio', { name: 'VS Code' }).click();
  await expect(dialog.getByText('Opened in VS Code')).toBeVisible(RUN_LIMIT);
  await expect
    .poll(async () => (await toolLaunches(services)).slice(before))
    .toEqual([[projectDir, '.']]);
  await page.screenshot({ path: await screenshotPath('opened-in-tool.png') });
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await expect(dialog).toHaveCount(0);

  // The dashboard lists the project, with the tool chosen last as its one-click button.
  await showProjects(page);
  await expect(page.getByText("Let's continue working on your apps.")).toBeVisible();
  const row = page.getByRole('listitem').filter({ hasText: projectDir });
  await expect(row.getByRole('button', { name: 'VS Code', exact: true })).toBeVisible();
  await row.getByRole('button', { name: 'More tools' }).click();
  await page.getByRole('menuitemradio', { name: 'Cursor' }).click();
  await expect
    .poll(async () => (await toolLaunches(services)).slice(before))
    .toEqual([
      [projectDir, '.'],
      [projectDir, '.'],
    ]);
  // Cursor is the default now, on every row.
  await expect(row.getByRole('button', { name: 'Cursor', exact: true })).toBeVisible();
  await page.screenshot({ path: await screenshotPath('dashboard.png') });
  expect(await expectBridge(services, 'GetSetting', 'last_code_tool')).toBe('cursor');
  expect(pageErrors).toEqual([]);
});

test('imports an existing folder into the recent projects', async ({
  page,
  pageErrors,
  services,
}) => {
  const folder = path.join(services.devHome, freshName('imported'));
  await mkdir(folder, { recursive: true });
  await signIn(page, services);
  await showProjects(page);

  // A cancelled folder chooser adds nothing.
  await chooseDirectoryNext(services, '');
  await page.getByRole('button', { name: /Open existing project/ }).click();
  let dialog = page.getByRole('dialog', { name: 'Open existing project' });
  await dialog.getByRole('button', { name: 'Choose folder' }).click();
  await expect(dialog).toHaveCount(0);
  await expect(page.getByText(folder)).toHaveCount(0);

  await chooseDirectoryNext(services, folder);
  await page.getByRole('button', { name: /Open existing project/ }).click();
  dialog = page.getByRole('dialog', { name: 'Open existing project' });
  await dialog.getByRole('button', { name: 'Choose folder' }).click();
  const row = page.getByRole('listitem').filter({ hasText: folder });
  await expect(row).toBeVisible();
  await expect(row.getByText(path.basename(folder), { exact: true })).toBeVisible();
  const recent = (await expectBridge(services, 'GetRecentProjects')) as { path: string }[];
  expect(recent[0].path).toBe(folder);
  expect(pageErrors).toEqual([]);
});

test('Settings lists the development servers by project and stops them', async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'KillAllProcesses');
  const name = freshName('served');
  const projectDir = path.join(services.devHome, name);
  const dialog = await installStaticSite(page, services, name);
  await dialog.getByRole('button', { name: 'Close' }).last().click();

  await showSettings(page);
  const group = page.getByRole('group', { name: projectDir });
  await expect(group.getByText(/PID \d+ · started \d\d:\d\d:\d\d/).first()).toBeVisible();
  await page.screenshot({ path: await screenshotPath('settings.png'), fullPage: true });
  await group.getByRole('button', { name: 'Stop' }).click();
  await expect(page.getByText('No running processes')).toBeVisible(RUN_LIMIT);
  await expect(page.getByRole('button', { name: 'Stop all processes' })).toHaveCount(0);
  expect(await expectBridge(services, 'GetTrackedProcesses')).toEqual([]);
  expect(pageErrors).toEqual([]);
});

test('API tokens are created, copied and deleted in Settings', async ({
  page,
  pageErrors,
  services,
}) => {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await signIn(page, services);
  await showSettings(page);

  type Token = { id: string; token: string; expires_at: number };
  const before = (await expectBridge(services, 'GetAPITokens')) as Token[];
  await page.getByRole('combobox').selectOption({ label: 'No expiry' });
  await page.getByRole('button', { name: 'Create key' }).click();
  await expect(
    page.getByText("New token created — copy it now, it won't be shown again."),
  ).toBeVisible();
  const after = (await expectBridge(services, 'GetAPITokens')) as Token[];
  const token = after.find((entry) => !before.some((old) => old.id === entry.id));
  expect(token).toBeDefined();
  expect(token!.expires_at).toBe(0);
  await page.getByRole('button', { name: 'Copy', exact: true }).click();
  await expect(page.getByRole('button', { name: 'Copied' })).toBeVisible();
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(token!.token);
  await page.getByRole('button', { name: 'Dismiss' }).click();
  await expect(page.getByText(token!.token)).toHaveCount(0);

  const tokenRow = page.getByRole('row').filter({ hasText: token!.token.slice(0, 12) });
  await expect(tokenRow.getByText('Never')).toBeVisible();
  await expect(tokenRow.getByText('Active')).toBeVisible();
  await tokenRow.getByRole('button', { name: 'Delete token' }).click();
  await expect(tokenRow).toHaveCount(0);
  const left = (await expectBridge(services, 'GetAPITokens')) as { id: string }[];
  expect(left.map((entry) => entry.id)).not.toContain(token!.id);
  expect(pageErrors).toEqual([]);
});

test('Settings changes the development home and the platform address', async ({
  page,
  pageErrors,
  services,
}) => {
  const elsewhere = path.join(path.dirname(services.devHome), freshName('projects'));
  await signIn(page, services);
  await showSettings(page);
  try {
    // The development home: chosen with the folder chooser, saved with "Save changes".
    const home = page.getByPlaceholder('/path/to/development');
    await expect(home).toHaveValue(services.devHome);
    await chooseDirectoryNext(services, elsewhere);
    await page.getByRole('button', { name: 'Browse' }).click();
    await expect(home).toHaveValue(elsewhere);
    await expect(page.getByText('You have unsaved changes.')).toBeVisible();
    const homeSection = page.getByRole('region', { name: 'Development home directory' });
    await homeSection.getByRole('button', { name: 'Save changes' }).click();
    await expect(page.getByText('Settings saved.')).toBeVisible();
    expect(await expectBridge(services, 'GetDevHomeDir')).toBe(elsewhere);

    // The platform address: saving asks whether to sign out; "Later" keeps the user signed in.
    const serverSection = page.getByRole('region', { name: 'API server' });
    const address = serverSection.getByRole('textbox');
    const changed = `${services.platformURL}/`;
    await address.fill(changed);
    await serverSection.getByRole('button', { name: 'Save changes' }).click();
    const serverChanged = page.getByRole('dialog', { name: 'Server changed' });
    await expect(serverChanged).toBeVisible();
    await serverChanged.getByRole('button', { name: 'Later' }).click();
    await expect(serverChanged).toHaveCount(0);
    await expect(page.getByRole('heading', { name: 'Settings', exact: true })).toBeVisible();
    expect(await expectBridge(services, 'GetAuthServiceURL')).toBe(changed);

    // "Sign out now" leads back to the sign-in screen.
    await address.fill(services.platformURL);
    await serverSection.getByRole('button', { name: 'Save changes' }).click();
    await serverChanged.getByRole('button', { name: 'Sign out now' }).click();
    await expect(page.getByRole('heading', { name: 'Sign in to Morvek' })).toBeVisible();
  } finally {
    await expectBridge(services, 'SetDevHomeDir', services.devHome);
    await expectBridge(services, 'SetAuthServiceURL', services.platformURL);
  }
  expect(pageErrors).toEqual([]);
});
