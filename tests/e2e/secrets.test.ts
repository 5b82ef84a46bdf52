// A run's secrets never reach the user's eyes: the platform token every run receives and a
// variable the template marks secret show as *** in the step output on the page, in the run's
// full log and in the error report sent to the platform.

import type { Locator } from '@playwright/test';
import { readdir, readFile } from 'node:fs/promises';
import path from 'node:path';
import {
  expect,
  expectBridge,
  platformControl,
  test,
  type AddedTemplate,
  type Services,
} from './fixtures';
import { freshName, openGallery, RUN_LIMIT, startProject } from './wizard';

const password = 'hunter2-correct-horse';

const secretEcho: AddedTemplate = {
  id: 'e2e-secret-echo',
  name: 'Secret Echo',
  description: 'Prints its secrets, and fails so that they would reach an error report.',
  bootstrap: [
    'version: "1"',
    'env:',
    '  DB_PASSWORD:',
    '    description: Password of the development database',
    '    required: true',
    '    secret: true',
    'steps:',
    '  - id: echo',
    '    name: Echo the secrets',
    '    type: command',
    '    run: |',
    // What the run was given, for the test to look for: a file is no output.
    '      printf %s "$MORVEK_API_TOKEN" > seen-token',
    '      echo "token is $MORVEK_API_TOKEN"',
    '      echo "password is $DB_PASSWORD" >&2',
    '      exit 1',
    '',
  ].join('\n'),
};

test.use({ extraTemplates: [[secretEcho], { scope: 'worker' }] });
test.setTimeout(180_000);

test.beforeEach(async ({ services }) => {
  await expectBridge(services, 'ClearErrorFingerprints');
});

/** Gives the template's secret variable its value and starts the run. */
async function startWithPassword(dialog: Locator): Promise<void> {
  await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
  const field = dialog.getByLabel('DB_PASSWORD');
  // What the user types is not shown either.
  await expect(field).toHaveAttribute('type', 'password');
  await field.fill(password);
  await dialog.getByRole('button', { name: 'Start installation' }).click();
}

/** The newest run log of the project named `name`. */
async function newestLogOf(services: Services, name: string): Promise<string> {
  const runs = path.join(path.dirname(services.devHome), '.local/state/morvek/runs');
  const logs = (await readdir(runs)).filter((file) => file.startsWith(`${name}-`)).sort();
  expect(logs.length).toBeGreaterThan(0);
  return readFile(path.join(runs, logs.at(-1)!), 'utf8');
}

test('the token and a secret variable show as *** on the page, in the log and in the error report', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const name = freshName('secret');
  const dialog = await startProject(page, 'Secret Echo', name);
  await startWithPassword(dialog);
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);

  // The run did have a token to print.
  const token = await readFile(path.join(services.devHome, name, 'seen-token'), 'utf8');
  expect(token.length).toBeGreaterThanOrEqual(8);

  const output = dialog.getByLabel('Output of Echo the secrets');
  await expect(output).toContainText('token is ***');
  await expect(output).toContainText('password is ***');
  const shown = await page.locator('body').innerText();
  expect(shown).not.toContain(token);
  expect(shown).not.toContain(password);

  const log = await newestLogOf(services, name);
  expect(log).toContain('\ntoken is ***\n');
  expect(log).toContain('\npassword is ***\n');
  expect(log).not.toContain(token);
  expect(log).not.toContain(password);

  // The same failure again offers the report, whose step logs quote the output.
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  await startWithPassword(dialog);
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await report.getByRole('button', { name: 'Send report' }).click();
  await expect(report.getByText('Report sent. Thank you!')).toBeVisible();
  const [sent] = await platformControl(services, 'feedback');
  expect(sent).toContain('> token is ***');
  expect(sent).toContain('> password is ***');
  expect(sent).not.toContain(token);
  expect(sent).not.toContain(password);
  expect(pageErrors).toEqual([]);
});
