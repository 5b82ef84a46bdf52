// The way into a new project, shared by the browser tests: the gallery, the project dialog's
// name screen and its variables.

import type { Locator, Page } from '@playwright/test';
import { expect, type Services } from './fixtures';
import { sidebar, signIn } from './session';

// A run of a sample takes a few seconds; the slow machines of CI get room to spare.
export const RUN_LIMIT = { timeout: 120_000 };

let projectCount = 0;
/** A project name no earlier test of this worker has used. */
export function freshName(stem: string): string {
  projectCount += 1;
  return `${stem}-${Date.now().toString(36)}-${projectCount}`;
}

export async function openGallery(page: Page, services: Services): Promise<void> {
  await signIn(page, services);
  await sidebar(page).getByRole('button', { name: 'Templates' }).click();
  await expect(page.getByRole('heading', { name: 'App templates' })).toBeVisible();
}

/** The card of a template in the gallery, named by its heading. */
export function card(page: Page, name: string): Locator {
  return page.getByRole('article', { name, exact: true });
}

/** Opens the project dialog of a template, names the project and chooses the standard install. */
export async function startProject(page: Page, template: string, name: string): Promise<Locator> {
  await card(page, template).getByRole('button', { name: 'Start building' }).click();
  const dialog = page.getByRole('dialog', { name: `Install ${template}` });
  await expect(dialog.getByText('Choose a project name')).toBeVisible();
  await dialog.getByLabel('Project name').fill(name);
  await dialog.getByRole('button', { name: /Standard install/ }).click();
  await dialog.getByRole('button', { name: 'Prepare installation' }).click();
  return dialog;
}

/** Starts the prepared run, taking the variables' defaults when the template asks for any. */
export async function runWithDefaults(dialog: Locator): Promise<void> {
  const configuring = dialog.getByText('Configure environment variables');
  const running = dialog.getByText(/^Running steps \(/);
  await expect(configuring.or(running)).toBeVisible(RUN_LIMIT);
  if (await configuring.isVisible()) {
    await dialog.getByRole('button', { name: 'Start installation' }).click();
  }
}
