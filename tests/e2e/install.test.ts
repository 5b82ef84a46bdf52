// From a template to a running project, through the page: the gallery, the project dialog and
// its screens, a real run of the reference platform's samples with live step output, cancel,
// a failure and "Try again", and the error report that the second identical failure offers.

import { existsSync } from 'node:fs';
import { mkdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { expect, expectBridge, platformControl, screenshotPath, test } from './fixtures';
import { card, freshName, openGallery, RUN_LIMIT, runWithDefaults, startProject } from './wizard';

test.use({ viewport: { width: 1200, height: 800 } });
// Runs of real task files: more time than the default 30 s per test.
test.setTimeout(180_000);

test('the gallery searches and shows advanced templates on request', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  await expect(card(page, 'Static Site')).toBeVisible();
  await expect(card(page, 'Python JSON API')).toBeVisible();
  // The one advanced sample stays hidden until the toggle is on.
  await expect(card(page, 'Full-Stack Workspace')).toHaveCount(0);
  const advanced = page.getByRole('button', { name: /^Advanced/ });
  await expect(advanced).toHaveText(/Advanced\s*\(1\)/);
  await advanced.click();
  await expect(card(page, 'Full-Stack Workspace')).toBeVisible();

  const search = page.getByRole('searchbox', { name: 'Search templates' });
  await search.fill('json API');
  await expect(card(page, 'Python JSON API')).toBeVisible();
  await expect(card(page, 'Static Site')).toHaveCount(0);
  await search.fill('nothing like this');
  await expect(page.getByText('No templates match your search.')).toBeVisible();
  expect(pageErrors).toEqual([]);
});

test('installs a sample from the gallery to a running project', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const name = freshName('site');
  const dialog = await startProject(page, 'Static Site', name);

  // The static site asks for its title and tag line, both with defaults.
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  await expect(dialog.getByText('SITE_TITLE')).toBeVisible();
  await dialog.getByRole('button', { name: 'Start installation' }).click();

  await expect(dialog.getByText('Running steps (')).toBeVisible();
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
  await expect(dialog.getByText(/Completed in /)).toBeVisible();
  const projectDir = path.join(services.devHome, name);
  await expect(dialog.getByText(projectDir)).toBeVisible();
  await page.screenshot({ path: await screenshotPath('installation-complete.png') });

  expect(existsSync(path.join(projectDir, 'public', 'index.html'))).toBe(true);

  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await expect(dialog).toHaveCount(0);
  expect(pageErrors).toEqual([]);
});

test('a taken folder offers two choices, or three when it holds a task file', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const plain = freshName('taken');
  await mkdir(path.join(services.devHome, plain), { recursive: true });
  let dialog = await startProject(page, 'Static Site', plain);
  await expect(dialog.getByText('Folder already exists').first()).toBeVisible();
  await expect(dialog.getByText(path.join(services.devHome, plain))).toBeVisible();
  await expect(dialog.getByRole('button', { name: /Choose a different name/ })).toBeVisible();
  await expect(dialog.getByRole('button', { name: /Overwrite existing folder/ })).toBeVisible();
  await expect(dialog.getByRole('button', { name: /Use existing folder/ })).toHaveCount(0);
  await dialog.getByRole('button', { name: /Choose a different name/ }).click();
  await expect(dialog.getByText('Choose a project name')).toBeVisible();
  await page.keyboard.press('Escape');
  await expect(dialog).toHaveCount(0);

  const withTasks = freshName('tasks');
  await mkdir(path.join(services.devHome, withTasks), { recursive: true });
  await writeFile(path.join(services.devHome, withTasks, 'morvek-task.yaml'), 'version: "1"\n');
  dialog = await startProject(page, 'Static Site', withTasks);
  await expect(dialog.getByRole('button', { name: /Use existing folder/ })).toBeVisible();
  await dialog.getByRole('button', { name: /Use existing folder/ }).click();
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  expect(pageErrors).toEqual([]);
});

test('required variables must be filled before the run starts', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const dialog = await startProject(page, 'Team Wiki', freshName('wiki'));
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  const start = dialog.getByRole('button', { name: 'Start installation' });
  await expect(start).toBeDisabled();
  const required = dialog.getByRole('textbox');
  for (const field of await required.all()) {
    if ((await field.inputValue()) === '') await field.fill('   ');
  }
  await expect(start).toBeDisabled(); // spaces are not a value
  for (const field of await required.all()) {
    if ((await field.inputValue()).trim() === '') await field.fill('ada@example.test');
  }
  await expect(start).toBeEnabled();
  await start.click();
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
  expect(pageErrors).toEqual([]);
});

test('a run can be cancelled', async ({ page, pageErrors, services }) => {
  await openGallery(page, services);
  const dialog = await startProject(page, 'Slow Steps', freshName('slow'));
  // The running step's output shows once its row is opened.
  const waitRow = dialog.getByRole('button', { name: /Wait a minute/ });
  await expect(waitRow).toHaveAccessibleName(/running/, RUN_LIMIT);
  await waitRow.click();
  await expect(dialog.getByText('waiting')).toBeVisible(RUN_LIMIT);
  // No way out of the dialog while it runs.
  await page.keyboard.press('Escape');
  await expect(dialog).toBeVisible();
  await dialog.getByRole('button', { name: 'Cancel installation' }).click();
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  expect(pageErrors).toEqual([]);
});

test('a failure offers "Try again", and the second identical one an error report', async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'ClearErrorFingerprints');
  await openGallery(page, services);
  const name = freshName('broken');
  const dialog = await startProject(page, 'Broken Build', name);
  await runWithDefaults(dialog);
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  await expect(dialog.getByText(/steps? skipped/).first()).toBeVisible();
  await expect(page.getByRole('dialog', { name: 'Send error report' })).toHaveCount(0);

  // Trying again removes the half-built folder and runs the same template in it once more.
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  await runWithDefaults(dialog);
  // The same failure again: the report is offered over the result.
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await report.getByRole('textbox').fill('The build fails every time.');
  await report.getByRole('button', { name: 'Send report' }).click();
  await expect(report.getByText('Report sent. Thank you!')).toBeVisible();
  await expect(report).toHaveCount(0); // it closes by itself
  await expect(dialog.getByText('Installation failed').first()).toBeVisible();

  const received = await platformControl(services, 'feedback');
  expect(received).toHaveLength(1);
  expect(received[0]).toContain('The build fails every time.');
  expect(received[0]).toContain('--- Step Logs ---');
  expect(received[0]).toMatch(/Step: .* \(FAILED\)/);
  expect(pageErrors).toEqual([]);
});
