// Where keyboard focus goes when something closes or a screen replaces another: never to the
// page's <body>, from where a keyboard user has to start over at the top.

import type { Locator, Page } from '@playwright/test';
import { mkdir } from 'node:fs/promises';
import path from 'node:path';
import { expect, expectBridge, test, type Services } from './fixtures';
import { sidebar, signIn } from './session';
import { card, freshName, openGallery, RUN_LIMIT, runWithDefaults, startProject } from './wizard';

test.use({ viewport: { width: 1200, height: 800 } });
test.setTimeout(180_000);

interface DialogCase {
  name: string;
  /** Goes to the screen, opens the dialog and gives it with the control that must get focus. */
  open: (page: Page, services: Services) => Promise<{ dialog: Locator; focusAfter: Locator }>;
  close: (dialog: Locator, page: Page) => Promise<void>;
}

const pressEscape = async (_dialog: Locator, page: Page) => page.keyboard.press('Escape');

const dialogCases: DialogCase[] = [
  {
    name: 'install dialog',
    open: async (page) => {
      await sidebar(page).getByRole('button', { name: 'Templates' }).click();
      const opener = card(page, 'Static Site').getByRole('button', { name: 'Start building' });
      await opener.click();
      return {
        dialog: page.getByRole('dialog', { name: 'Install Static Site' }),
        focusAfter: opener,
      };
    },
    close: pressEscape,
  },
  {
    name: 'gallery dialog',
    open: async (page) => {
      await sidebar(page).getByRole('button', { name: 'Projects' }).click();
      const opener = page.getByRole('button', { name: /Start from a template/ });
      await opener.click();
      return { dialog: page.getByRole('dialog', { name: 'App templates' }), focusAfter: opener };
    },
    close: pressEscape,
  },
  {
    name: 'import dialog',
    open: async (page) => {
      await sidebar(page).getByRole('button', { name: 'Projects' }).click();
      const opener = page.getByRole('button', { name: /Open existing project/ });
      await opener.click();
      return {
        dialog: page.getByRole('dialog', { name: 'Open existing project' }),
        focusAfter: opener,
      };
    },
    close: (dialog) => dialog.getByRole('button', { name: 'Cancel' }).click(),
  },
  {
    name: 'feedback dialog',
    open: async (page) => {
      const opener = page.getByRole('button', { name: 'Feedback', exact: true });
      await opener.click();
      return { dialog: page.getByRole('dialog', { name: 'Send feedback' }), focusAfter: opener };
    },
    close: (dialog) => dialog.getByRole('button', { name: 'Cancel' }).click(),
  },
  {
    // Saving disables the button that opened it, so focus goes back to the address field.
    name: '"Server changed"',
    open: async (page, services) => {
      await sidebar(page).getByRole('button', { name: 'Settings' }).click();
      const field = page.getByRole('textbox', { name: 'API server' });
      await field.fill(`${services.platformURL}/`);
      await page.getByRole('button', { name: 'Save changes' }).last().click();
      return { dialog: page.getByRole('dialog', { name: 'Server changed' }), focusAfter: field };
    },
    close: (dialog) => dialog.getByRole('button', { name: 'Later' }).click(),
  },
];

test('focus goes back to what opened a dialog once it closes', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);
  for (const { name, open, close } of dialogCases) {
    await test.step(name, async () => {
      const { dialog, focusAfter } = await open(page, services);
      await expect(dialog).toBeVisible();
      await close(dialog, page);
      await expect(dialog).toHaveCount(0);
      // Soft: every dialog of the table is tried and reported.
      await expect.soft(focusAfter).toBeFocused();
    });
  }
  await expectBridge(services, 'SetAuthServiceURL', services.platformURL);
  expect(pageErrors).toEqual([]);
});

test('focus goes to the failed run\'s "Try again" once the error report closes', async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'ClearErrorFingerprints');
  await openGallery(page, services);
  const dialog = await startProject(page, 'Broken Build', freshName('broken'));
  await runWithDefaults(dialog);
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  await runWithDefaults(dialog);
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await report.getByRole('button', { name: 'Skip' }).click();
  await expect(report).toHaveCount(0);
  // The report opened by itself; the run's own first control takes focus back.
  await expect(dialog.getByRole('button', { name: 'Try again' }).first()).toBeFocused();
  expect(pageErrors).toEqual([]);
});

test('focus stays beside a token that is dismissed or deleted', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);
  await sidebar(page).getByRole('button', { name: 'Settings' }).click();
  const create = page.getByRole('button', { name: 'Create key' });
  const deleteButtons = page.getByRole('button', { name: 'Delete token' });
  await create.click();
  await page.getByRole('button', { name: 'Dismiss' }).click();
  await expect(page.getByRole('combobox', { name: 'Create new token' })).toBeFocused();
  await create.click();
  await expect(page.getByText(/New token created/)).toBeVisible();
  // The list is read again after each creation.
  await expect(page.getByRole('button', { name: 'Loading…' })).toHaveCount(0);
  await expect.poll(() => deleteButtons.count()).toBeGreaterThanOrEqual(2);

  // The first row's delete button: the row below moves up and takes focus.
  let rows = await deleteButtons.count();
  await deleteButtons.first().click();
  await expect(deleteButtons).toHaveCount(rows - 1);
  await expect(deleteButtons.first()).toBeFocused();
  // The last row's: the row above takes it; with no row left, "Create key" does.
  while (rows > 1) {
    rows = await deleteButtons.count();
    await deleteButtons.last().click();
    await expect(deleteButtons).toHaveCount(rows - 1);
    await expect(rows > 1 ? deleteButtons.last() : create).toBeFocused();
  }
  expect(pageErrors).toEqual([]);
});

test('the conflict, variables and error screens start with focus on their first control', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const taken = freshName('taken');
  await mkdir(path.join(services.devHome, taken), { recursive: true });
  const cases = [
    {
      screen: 'folder conflict',
      template: 'Static Site',
      project: taken,
      first: (dialog: Locator) => dialog.getByRole('button', { name: /Choose a different name/ }),
    },
    {
      screen: 'variables',
      template: 'Team Wiki',
      project: freshName('wiki'),
      first: (dialog: Locator) => dialog.getByRole('textbox').first(),
    },
    {
      screen: 'error',
      template: 'Bad Mode',
      project: freshName('bad'),
      first: (dialog: Locator) => dialog.getByRole('button', { name: 'Try again' }),
    },
  ];
  for (const { screen, template, project, first } of cases) {
    await test.step(screen, async () => {
      const dialog = await startProject(page, template, project);
      await expect(first(dialog)).toBeVisible(RUN_LIMIT);
      await expect.soft(first(dialog)).toBeFocused();
      // The variables screen cannot be left from the keyboard yet; a reload leaves it.
      await page.reload();
      await sidebar(page).getByRole('button', { name: 'Templates' }).click();
    });
  }
  expect(pageErrors).toEqual([]);
});
