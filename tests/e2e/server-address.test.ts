// A development server that a run starts is offered at its address once it answers: on its
// step's row and in the result, and on the project's row of the dashboard, each with a button
// that opens the address in the system browser.

import { violationsOfScreen } from './axe';
import { expect, openedURLs, test } from './fixtures';
import { sidebar } from './session';
import { freshName, openGallery, RUN_LIMIT, runWithDefaults, startProject } from './wizard';

test.setTimeout(240_000);

test("the Static Site's server is offered at its address once it answers", async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const name = freshName('served');
  const dialog = await startProject(page, 'Static Site', name);
  await runWithDefaults(dialog);
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);

  // The row of the step that started the server says where it answers.
  const steps = dialog.getByRole('group', { name: 'Steps' });
  const onRow = steps.getByText(/^Running at http:\/\/localhost:\d+\/$/);
  await expect(onRow).toBeVisible(RUN_LIMIT);
  const url = (await onRow.textContent())!.replace('Running at ', '');
  await expect(steps.getByRole('button', { name: 'Open in browser' })).toHaveCount(1);

  // It is the site: the address answers with its home page.
  const home = await fetch(url.replace('localhost', '127.0.0.1'));
  expect(await home.text()).toContain('<h1>My Static Site</h1>');

  // The result says so too, and its button hands the address to the system browser.
  const inResult = dialog.getByText(`Running at ${url}`);
  await expect(inResult).toHaveCount(2);
  const buttons = dialog.getByRole('button', { name: 'Open in browser' });
  await expect(buttons).toHaveCount(2);
  const before = (await openedURLs(services)).length;
  await buttons.first().click();
  await expect.poll(async () => (await openedURLs(services)).slice(before)).toEqual([url]);
  expect(await violationsOfScreen(page, 'finished run with its server')).toEqual([]);

  // The dashboard's row of the new project shows the same while the server runs.
  await page.setViewportSize({ width: 1200, height: 800 });
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await expect(dialog).toHaveCount(0);
  await sidebar(page).getByRole('button', { name: 'Projects' }).click();
  const row = page.getByRole('listitem').filter({ hasText: name });
  await expect(row.getByText(`Running at ${url}`)).toBeVisible(RUN_LIMIT);
  await row.getByRole('button', { name: 'Open in browser' }).click();
  await expect.poll(async () => (await openedURLs(services)).slice(before)).toEqual([url, url]);
  expect(await violationsOfScreen(page, 'dashboard with a running server')).toEqual([]);
  expect(pageErrors).toEqual([]);
});
