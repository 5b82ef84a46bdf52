// Every screen of the page under axe-core, in both themes at 1200 x 800 and 900 x 600: no
// violation of impact "serious" or "critical" anywhere.

import type { Page } from '@playwright/test';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { violationsOfScreen } from './axe';
import { expect, expectBridge, test } from './fixtures';
import { openSignInScreen, sidebar, signIn, userButton } from './session';
import { card, freshName, openGallery, RUN_LIMIT, runWithDefaults, startProject } from './wizard';

// Animations cut to an instant, so that axe never judges a colour half-way through a fade.
test.use({ reducedMotion: 'reduce' });
// Runs of real task files, and each screen checked four times.
test.setTimeout(300_000);

/** Collects the violations of screen after screen; the test fails once, listing them all. */
function screens(page: Page) {
  const found: string[] = [];
  return {
    check: async (screen: string, forcedTheme?: 'dark') => {
      found.push(...(await violationsOfScreen(page, screen, forcedTheme)));
    },
    found,
  };
}

test('the loading and sign-in screens', async ({ page, pageErrors, services }) => {
  const checked = screens(page);
  // Held calls keep the gate on its loading screen.
  let release!: () => void;
  const released = new Promise<void>((resolve) => (release = resolve));
  await page.route('**/__bridge/call', async (route) => {
    await released;
    await route.continue();
  });
  await page.goto(services.pageURL);
  await expect(page.getByText('Loading…')).toBeVisible();
  await checked.check('loading');
  release();

  await openSignInScreen(page, services);
  await checked.check('sign-in', 'dark');
  expect(checked.found).toEqual([]);
  expect(pageErrors).toEqual([]);
});

test('the frame: dashboard, gallery, readme, user menu, feedback and settings', async ({
  page,
  pageErrors,
  services,
}) => {
  const checked = screens(page);
  await signIn(page, services);
  await expect(page.getByRole('heading', { name: /^Welcome back/ })).toBeVisible();
  await checked.check('dashboard');

  await userButton(page).click();
  await expect(page.getByRole('menu')).toBeVisible();
  await checked.check('user menu');
  await page.keyboard.press('Escape');

  await page.getByRole('button', { name: /Start from a template/ }).click();
  const galleryDialog = page.getByRole('dialog', { name: 'App templates' });
  await expect(card(page, 'Static Site')).toBeVisible();
  await checked.check('gallery dialog');
  await page.keyboard.press('Escape');
  await expect(galleryDialog).toHaveCount(0);

  await page.getByRole('button', { name: /Open existing project/ }).click();
  await expect(page.getByRole('dialog', { name: 'Open existing project' })).toBeVisible();
  await checked.check('import dialog');
  await page.keyboard.press('Escape');

  await sidebar(page).getByRole('button', { name: 'Templates' }).click();
  await expect(card(page, 'Static Site')).toBeVisible();
  await page.getByRole('button', { name: /^Advanced/ }).click();
  await card(page, 'Static Site').getByRole('button', { name: 'Show details' }).click();
  await expect(card(page, 'Static Site').locator('pre code')).toBeVisible();
  await checked.check('gallery with a readme and the advanced templates');

  await page.getByRole('button', { name: 'Feedback', exact: true }).click();
  await expect(page.getByRole('dialog', { name: 'Send feedback' })).toBeVisible();
  await checked.check('feedback');
  await page.keyboard.press('Escape');

  await sidebar(page).getByRole('button', { name: 'Settings' }).click();
  await page.getByRole('button', { name: 'Create key' }).click();
  await expect(page.getByText(/New token created/)).toBeVisible();
  await expect(page.getByRole('button', { name: 'Delete token' }).first()).toBeVisible();
  // An edited field shows its "unsaved changes" line.
  await page.getByRole('textbox', { name: 'API server' }).fill(`${services.platformURL}/`);
  await checked.check('settings');

  await page.getByRole('button', { name: 'Save changes' }).last().click();
  await expect(page.getByRole('dialog', { name: 'Server changed' })).toBeVisible();
  await checked.check('server changed');
  await page.getByRole('button', { name: 'Later' }).click();
  await expectBridge(services, 'SetAuthServiceURL', services.platformURL);

  expect(checked.found).toEqual([]);
  expect(pageErrors).toEqual([]);
});

test('the project dialog: every screen of the wizard and the run view', async ({
  page,
  pageErrors,
  services,
}) => {
  const checked = screens(page);
  await expectBridge(services, 'ClearErrorFingerprints');
  await openGallery(page, services);

  await card(page, 'Team Wiki').getByRole('button', { name: 'Start building' }).click();
  let dialog = page.getByRole('dialog', { name: 'Install Team Wiki' });
  await expect(dialog.getByText('Choose a project name')).toBeVisible();
  await checked.check('naming');
  await dialog.getByLabel('Project name').fill(freshName('wiki'));
  await dialog.getByRole('button', { name: /Standard install/ }).click();
  await dialog.getByRole('button', { name: 'Prepare installation' }).click();
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  await checked.check('variables, one required and empty');
  // This screen has no way out yet: a reload leaves it.
  await page.reload();
  await sidebar(page).getByRole('button', { name: 'Templates' }).click();

  const taken = freshName('taken');
  await mkdir(path.join(services.devHome, taken), { recursive: true });
  dialog = await startProject(page, 'Static Site', taken);
  await expect(dialog.getByText('Folder already exists').first()).toBeVisible(RUN_LIMIT);
  await checked.check('folder conflict');
  await page.keyboard.press('Escape');

  dialog = await startProject(page, 'Bad Mode', freshName('bad'));
  await expect(dialog.getByText('Something went wrong')).toBeVisible(RUN_LIMIT);
  await checked.check('error');
  await page.keyboard.press('Escape');

  dialog = await startProject(page, 'Slow Steps', freshName('slow'));
  const waitRow = dialog.getByRole('button', { name: /Wait a minute/ });
  await expect(waitRow).toHaveAccessibleName(/running/, RUN_LIMIT);
  await waitRow.click();
  await expect(dialog.getByText('waiting')).toBeVisible(RUN_LIMIT);
  await checked.check('run view, running with its output open');
  await dialog.getByRole('button', { name: 'Cancel installation' }).click();
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  await dialog.getByRole('button', { name: 'Close' }).last().click();

  dialog = await startProject(page, 'Static Site', freshName('site'));
  await runWithDefaults(dialog);
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
  await checked.check('run view, complete');
  await dialog.getByRole('button', { name: 'Close' }).last().click();

  dialog = await startProject(page, 'Broken Build', freshName('broken'));
  await runWithDefaults(dialog);
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  await checked.check('run view, failed');
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  await runWithDefaults(dialog);
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await checked.check('error report');
  await report.getByRole('button', { name: 'Skip' }).click();
  await dialog.getByRole('button', { name: 'Close' }).last().click();

  await sidebar(page).getByRole('button', { name: 'Projects' }).click();
  await expect(page.getByRole('heading', { name: 'Recent projects' })).toBeVisible();
  await checked.check('dashboard with recent projects');

  expect(checked.found).toEqual([]);
  expect(pageErrors).toEqual([]);
});
