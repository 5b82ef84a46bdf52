// The run view as a user reads it: a failed run's steps in full, live output that stays where
// the reader put it, the rows of a tool run finishing, cancelling without counting a failure,
// and the error report quoting every line of the failed steps' output.

import type { Locator, Page, Request } from '@playwright/test';
import {
  callBridge,
  expect,
  expectBridge,
  platformControl,
  screenshotPath,
  test,
  type Services,
} from './fixtures';
import { freshName, openGallery, RUN_LIMIT, runWithDefaults, startProject } from './wizard';

test.use({ viewport: { width: 1200, height: 800 } });
test.setTimeout(180_000);

// A test that fails half-way must not leave its run going for the next one.
test.afterEach(async ({ services }) => {
  await callBridge(services, 'CancelInstallation');
});

// Each test's failures are its first: an earlier test's identical failure would turn this one's
// into a repeat that offers the error report over the run.
test.beforeEach(async ({ services }) => {
  await expectBridge(services, 'SetSetting', 'error_fingerprints', '');
});

/** The rows of the step list whose box is lower than what it holds, with both heights. */
function clippedRows(list: Locator): Promise<string[]> {
  return list.evaluate((element) =>
    [...element.children]
      .filter((row) => row.scrollHeight > row.clientHeight + 1)
      .map((row) => `${row.textContent}: ${row.clientHeight} of ${row.scrollHeight} px`),
  );
}

for (const viewport of [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
]) {
  test(`a failed run shows every row in full and scrolls at ${viewport.width} x ${viewport.height}`, async ({
    page,
    pageErrors,
    services,
  }) => {
    await page.setViewportSize(viewport);
    await openGallery(page, services);
    const dialog = await startProject(page, 'Broken Build', freshName('rows'));
    await runWithDefaults(dialog);
    await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);

    const list = dialog.getByRole('group', { name: 'Steps' });
    expect(await clippedRows(list)).toEqual([]);
    // Nine steps with an open failure do not fit: the list scrolls instead of squeezing them.
    expect(await list.evaluate((element) => element.scrollHeight > element.clientHeight)).toBe(
      true,
    );
    // The failed step's error, scrolled to, is there to read.
    const output = dialog.getByLabel('Output of Compile');
    await output.scrollIntoViewIfNeeded();
    // The whole panel, to the rounding of its edges.
    await expect(output).toBeInViewport({ ratio: 0.99 });
    await expect(output).toContainText("src/main.c:2:11: error: expected ';' before '}' token");
    await page.screenshot({
      path: await screenshotPath(`failed-run-${viewport.width}x${viewport.height}.png`),
    });
    expect(pageErrors).toEqual([]);
  });
}

/** Starts the chatty sample and opens its running step's output once it overflows. */
async function chattyOutput(page: Page, services: Services): Promise<Locator> {
  await openGallery(page, services);
  const dialog = await startProject(page, 'Chatty Step', freshName('chatty'));
  const row = dialog.getByRole('button', { name: /Print lines/ });
  await expect(row).toHaveAccessibleName(/running/, RUN_LIMIT);
  await row.click();
  const output = dialog.getByLabel('Output of Print lines');
  await expect
    .poll(() => output.evaluate((element) => element.scrollHeight > element.clientHeight * 2), {
      timeout: 60_000,
    })
    .toBe(true);
  return output;
}

/** The number of lines the panel shows. */
const lineCount = (output: Locator) =>
  output.evaluate((element) => (element.textContent ?? '').split('\n').length);

/** Waits until the panel has more lines than `than`; returns the new count. */
async function moreLines(output: Locator, than: number): Promise<number> {
  await expect.poll(() => lineCount(output), { timeout: 30_000 }).toBeGreaterThan(than);
  return lineCount(output);
}

const atEnd = (output: Locator) =>
  output.evaluate(
    (element) => element.scrollTop + element.clientHeight >= element.scrollHeight - 4,
  );

test('live output follows only while the reader is at its end', async ({
  page,
  pageErrors,
  services,
}) => {
  const output = await chattyOutput(page, services);
  let lines = await moreLines(output, await lineCount(output));
  expect(await atEnd(output)).toBe(true);

  // Scrolled up, the text stays where the reader put it while lines arrive.
  await output.hover();
  await page.mouse.wheel(0, -100_000);
  // At the top, give or take a line the browser settles as the blocks there come into view.
  const nearTop = () => output.evaluate((element) => element.scrollTop < element.clientHeight / 4);
  await expect.poll(nearTop).toBe(true);
  lines = await moreLines(output, lines);
  lines = await moreLines(output, lines);
  expect(await atEnd(output)).toBe(false);
  expect(await nearTop()).toBe(true);

  // Back at the end (End in the focused panel), it follows again.
  await output.focus();
  await page.keyboard.press('End');
  await expect.poll(() => atEnd(output)).toBe(true);
  lines = await moreLines(output, lines);
  lines = await moreLines(output, lines);
  expect(await atEnd(output)).toBe(true);

  // A page up from the keyboard lets go of the end as the wheel does.
  await page.keyboard.press('PageUp');
  await expect.poll(() => atEnd(output)).toBe(false);
  lines = await moreLines(output, lines);
  lines = await moreLines(output, lines);
  expect(await atEnd(output)).toBe(false);

  // Dragging the scroll bar to the bottom is back at the end too.
  await output.evaluate((element) => {
    element.scrollTop = element.scrollHeight;
  });
  lines = await moreLines(output, lines);
  lines = await moreLines(output, lines);
  expect(await atEnd(output)).toBe(true);

  expect(pageErrors).toEqual([]);
});

test('a selection in live output survives new lines', async ({ page, pageErrors, services }) => {
  const output = await chattyOutput(page, services);
  await output.hover();
  await page.mouse.wheel(0, -100_000);
  // The user selects the start of the first line, as a double click selects a word.
  const chosen = await output.evaluate((element) => {
    const first = element.querySelector('div')!.firstChild!;
    const range = document.createRange();
    range.setStart(first, 0);
    range.setEnd(first, 6);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    return range.toString();
  });
  const selected = () => page.evaluate(() => window.getSelection()?.toString());
  expect(chosen).toHaveLength(6);
  expect(await selected()).toBe(chosen);
  const lines = await moreLines(output, await lineCount(output));
  await moreLines(output, lines);
  expect(await selected()).toBe(chosen);
  expect(pageErrors).toEqual([]);
});

test('live output takes the keyboard focus, selects only its own text and is no live region', async ({
  page,
  pageErrors,
  services,
}) => {
  const output = await chattyOutput(page, services);
  // The row's button, then its "Copy output", then the panel.
  await page.getByRole('button', { name: /Print lines/ }).focus();
  await page.keyboard.press('Tab');
  await page.keyboard.press('Tab');
  await expect(output).toBeFocused();

  await page.keyboard.press('ControlOrMeta+A');
  const selection = await page.evaluate(() => window.getSelection()?.toString() ?? '');
  expect(selection).toMatch(/\nline 1\nline 2\n/);
  expect(selection).not.toContain('Print lines');
  expect(selection).not.toContain('Cancel installation');
  // A screen reader is not made to read every line as it arrives.
  await expect(page.getByRole('log')).toHaveCount(0);
  await expect(output).not.toHaveAttribute('aria-live', /.+/);
  expect(pageErrors).toEqual([]);
});

test('"Copy output" copies a step\'s output', async ({ page, pageErrors, services }) => {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  const output = await chattyOutput(page, services);
  const dialog = page.getByRole('dialog', { name: 'Install Chatty Step' });
  await dialog.getByRole('button', { name: 'Cancel installation' }).click();
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);

  const copy = dialog.getByRole('button', { name: 'Copy output' });
  await expect(copy).toBeVisible();
  await copy.click();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied).toMatch(/\nline 1\nline 2\nline 3\n/);
  expect(copied).toBe(await output.textContent());
  expect(pageErrors).toEqual([]);
});

test('a cancelled run is no failure: cancelling twice offers no error report', async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'ClearErrorFingerprints');
  const recorded: string[] = [];
  page.on('request', (request: Request) => {
    if (request.url().endsWith('/__bridge/call') && request.method() === 'POST') {
      const { method } = request.postDataJSON() as { method: string };
      if (method === 'RecordErrorFingerprint') recorded.push(method);
    }
  });
  await openGallery(page, services);
  const dialog = await startProject(page, 'Slow Steps', freshName('cancelled'));
  for (const attempt of [1, 2]) {
    if (attempt === 2) await dialog.getByRole('button', { name: 'Try again' }).first().click();
    const waitRow = dialog.getByRole('button', { name: /Wait a minute/ });
    await expect(waitRow).toHaveAccessibleName(/running/, RUN_LIMIT);
    await dialog.getByRole('button', { name: 'Cancel installation' }).click();
    // Not within the dialog: an error report offered over it would hide it.
    await expect(page.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  }
  // The result is drawn in the same update that would record the failure.
  expect(recorded).toEqual([]);
  await expect(page.getByRole('dialog', { name: 'Send error report' })).toHaveCount(0);
  expect(pageErrors).toEqual([]);
});

test("the error report quotes every line of a failed step's output", async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'ClearErrorFingerprints');
  await openGallery(page, services);
  // No variables, and a failure within moments: the result follows the name screen.
  const dialog = await startProject(page, 'Ghost Tool', freshName('ghost'));
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await report.getByRole('button', { name: 'Send report' }).click();
  await expect(report.getByText('Report sent. Thank you!')).toBeVisible();

  const [sent] = await platformControl(services, 'feedback');
  expect(sent).toContain('Step: Install the ghost tool (FAILED)\n');
  expect(sent).toContain('> DEBUG: Added /nonexistent/ghost\n> bin to PATH');
  // Every line after the step's heading is quoted; the report ends naming the run's full log.
  const fullLog = /\n\nFull log: \/\S+\.log$/.exec(sent);
  expect(fullLog, sent.slice(-300)).not.toBeNull();
  const body = sent.slice(sent.indexOf('(FAILED)\n') + '(FAILED)\n'.length, fullLog!.index);
  expect(body.split('\n').filter((line) => !line.startsWith('> '))).toEqual([]);
  expect(pageErrors).toEqual([]);
});

/** The launches the stand-in tools recorded so far. */
async function launchCount(services: Services): Promise<number> {
  const { readFile } = await import('node:fs/promises');
  const text = await readFile(services.toolLaunches, 'utf8').catch(() => '');
  return text.split('\n').filter((line) => line !== '').length;
}

test("a tool run's rows finish, and a failed launch shows why", async ({
  page,
  pageErrors,
  services,
}) => {
  await expectBridge(services, 'SetSetting', 'last_code_tool', '');
  await openGallery(page, services);

  const cases = [
    {
      tool: 'VS Code',
      outcome: 'Opened in VS Code',
      rows: {
        'Verify VS Code': 'success',
        'Open project in VS Code': 'success',
      },
      launches: 1,
    },
    {
      tool: 'Cursor',
      outcome: 'Opened in Cursor',
      rows: { 'Verify Cursor': 'success', 'Open project in Cursor': 'success' },
      launches: 1,
    },
    {
      // No Claude Desktop for this platform: its check fails and the launch is skipped.
      tool: 'Claude Desktop',
      outcome: 'Failed to open in Claude Desktop',
      rows: {
        'Verify Claude Desktop': 'failed',
        'Launch Claude Desktop': 'skipped',
      },
      launches: 0,
    },
  ];
  // Each tool from the result screen of an installation of its own.
  for (const { tool, outcome, rows, launches } of cases) {
    const dialog = await startProject(page, 'Static Site', freshName('opened'));
    await runWithDefaults(dialog);
    await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
    const before = await launchCount(services);
    await dialog.getByRole('button', { name: 'More tools' }).click();
    await page.getByRole('menuitemradio', { name: tool }).click();
    await expect(dialog.getByText(outcome)).toBeVisible(RUN_LIMIT);
    for (const [step, status] of Object.entries(rows)) {
      const row = dialog.getByRole('button', { name: new RegExp(step) });
      await expect(row, `${tool}: ${step}`).toHaveAccessibleName(new RegExp(`^${status}`));
    }
    if (outcome.startsWith('Failed')) {
      // The failed row opens on its own and says why.
      const failedStep = Object.keys(rows)[0];
      await expect(dialog.getByRole('button', { name: new RegExp(failedStep) })).toHaveAttribute(
        'aria-expanded',
        'true',
      );
      await expect(dialog.getByLabel(`Output of ${failedStep}`)).toContainText(/\S/);
      await page.screenshot({ path: await screenshotPath('tool-failed.png') });
    }
    await expect.poll(async () => (await launchCount(services)) - before).toBe(launches);
    await dialog.getByRole('button', { name: 'Close' }).last().click();
    await expect(dialog).toHaveCount(0);
  }
  expect(pageErrors).toEqual([]);
});
