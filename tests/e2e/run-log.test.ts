// A run that prints more than a step's panel shows: the panel shows the newest 100,000 lines
// under the count of the earlier ones and follows to the last line, "Copy output" still copies
// them all, and the full log opens from the result, from a failed row and from a tool run, and
// is named in the error report.

import type { Locator, Page } from '@playwright/test';
import { readFile, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { violationsOfScreen } from './axe';
import {
  callBridge,
  expect,
  expectBridge,
  openedURLs,
  platformControl,
  test,
  type AddedTemplate,
  type Services,
} from './fixtures';
import { freshName, openGallery, RUN_LIMIT, startProject } from './wizard';

/** The file in the project folder that lets the long run's step finish. */
const releaseFile = 'release-long-output';

const longOutput: AddedTemplate = {
  id: 'e2e-long-output',
  name: 'Long Output',
  // In bursts the page can take as they come: a page that falls further behind than the dev
  // bridge's budget gets a count of the lines left out instead of the lines.
  description: 'Prints 120,000 numbered lines in bursts, then waits to be let go.',
  bootstrap: [
    'version: "1"',
    'steps:',
    '  - id: flood',
    '    name: Print many lines',
    '    type: command',
    '    run: |',
    '      for i in $(seq 0 9); do',
    "        seq -f 'line %.0f' $((1 + i * 10000)) $((10000 + i * 10000))",
    '        sleep 0.5',
    '      done',
    '      for i in $(seq 0 19); do',
    "        seq -f 'line %.0f' $((100001 + i * 1000)) $((101000 + i * 1000))",
    '        sleep 0.5',
    '      done',
    // One short write after a pause: it arrives whole, as the last line.
    "      echo 'last line of the run'",
    // Bounded: the step ends by itself after two minutes should the test never let it go.
    `      for i in $(seq 1 600); do [ -e ${releaseFile} ] && break; sleep 0.2; done`,
    '',
  ].join('\n'),
};

const failingOutput: AddedTemplate = {
  id: 'e2e-failing-output',
  name: 'Failing Output',
  description: 'Prints a few lines and fails.',
  bootstrap: [
    'version: "1"',
    'steps:',
    '  - id: compile',
    '    name: Compile the project',
    '    type: command',
    '    run: |',
    "      echo 'compiling'",
    "      echo 'cc: fatal error' >&2",
    '      exit 3',
    '',
  ].join('\n'),
};

test.use({
  extraTemplates: [[longOutput, failingOutput], { scope: 'worker' }],
  viewport: { width: 1200, height: 800 },
});
test.setTimeout(300_000);

test.afterEach(async ({ services }) => {
  await callBridge(services, 'CancelInstallation');
});

test.beforeEach(async ({ services }) => {
  await expectBridge(services, 'ClearErrorFingerprints');
});

/** Where the program keeps its run logs for the tests' home (no XDG_STATE_HOME is set). */
const runsDirectory = (services: Services) =>
  path.join(path.dirname(services.devHome), '.local/state/morvek/runs');

/**
 * Activates `button` from the keyboard and gives the file the back-end was asked to open for
 * it: a `file://` address of one of the program's run logs.
 */
async function openLogWith(page: Page, services: Services, button: Locator): Promise<string> {
  const before = (await openedURLs(services)).length;
  await expect(button).toBeVisible();
  await button.focus();
  await page.keyboard.press('Enter');
  await expect.poll(async () => (await openedURLs(services)).length).toBe(before + 1);
  const url = (await openedURLs(services))[before];
  expect(url).toMatch(/^file:\/\//);
  const file = fileURLToPath(url);
  expect(path.dirname(file)).toBe(runsDirectory(services));
  return file;
}

/** The lines a panel shows, read from its blocks, and the count line above them. */
function panelText(output: Locator) {
  return output.evaluate((panel) => {
    const [first, ...rest] = [...panel.children];
    const hasCount = first?.tagName === 'P';
    const blocks = hasCount ? rest : [first, ...rest].filter(Boolean);
    const lines = blocks.flatMap((block) => (block.textContent ?? '').split('\n'));
    return { count: hasCount ? first.textContent : null, lines };
  });
}

/** Whether the panel is scrolled to its end and its last line is drawn inside it. */
function lastLineInView(output: Locator) {
  return output.evaluate((panel) => {
    const atEnd = panel.scrollTop + panel.clientHeight >= panel.scrollHeight - 4;
    // The last line: the end of the last text node, which may hold a whole block of lines.
    const text = panel.lastElementChild?.lastChild;
    if (!(text instanceof Text)) return false;
    const range = document.createRange();
    range.setStart(text, text.data.lastIndexOf('\n') + 1);
    range.setEnd(text, text.data.length);
    const line = range.getBoundingClientRect();
    const box = panel.getBoundingClientRect();
    return atEnd && line.height > 0 && line.top >= box.top && line.bottom <= box.bottom + 1;
  });
}

test('a run of 120,000 lines shows the newest 100,000, follows to the last, copies them all and opens its full log', async ({
  page,
  pageErrors,
  services,
}) => {
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
  await openGallery(page, services);
  const name = freshName('long');
  const dialog = await startProject(page, 'Long Output', name);
  const row = dialog.getByRole('button', { name: /Print many lines/ });
  await expect(row).toHaveAccessibleName(/running/, RUN_LIMIT);
  // Open while the lines arrive: the panel follows them past the point where old ones go.
  await row.click();
  const output = dialog.getByLabel('Output of Print many lines');
  await expect
    .poll(async () => (await panelText(output)).lines.at(-1), RUN_LIMIT)
    .toBe('last line of the run');
  await expect.poll(() => lastLineInView(output)).toBe(true);
  const live = await panelText(output);
  // The engine reports the output as it reads it, line by line, so a line that straddles two
  // reads arrives as two: at least 120,000 lines come, a few of them pieces.
  const earlier = /^(\d{1,3}(?:,\d{3})*) earlier lines$/.exec(live.count ?? '');
  expect(earlier, live.count ?? 'no count of earlier lines').not.toBeNull();
  const earlierCount = Number(earlier![1].replace(/,/g, ''));
  expect(earlierCount).toBeGreaterThanOrEqual(20_000);
  expect(live.lines).toHaveLength(100_000);
  expect(live.lines.at(-1)).toBe('last line of the run');
  // The newest lines are the ones kept: nearly all of them come after the first 20,000.
  const newest = live.lines.filter((line) => Number(/^line (\d+)$/.exec(line)?.[1]) > 20_000);
  expect(newest.length).toBeGreaterThan(99_000);

  await writeFile(path.join(services.devHome, name, releaseFile), '');
  await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);

  // Opened again after the run, the row shows the same lines from their end, and copies every
  // line the step printed: the earlier ones, then those shown.
  await row.click();
  await expect.poll(() => lastLineInView(output)).toBe(true);
  expect(await panelText(output)).toEqual(live);
  await dialog.getByRole('button', { name: 'Copy output' }).click();
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  expect(copied.endsWith('\n' + live.lines.join('\n'))).toBe(true);
  // Before them come the lines the panel only counts, from the first one printed (some lines,
  // the step's command echoed first of all, span several).
  const copiedLines = copied.split('\n');
  expect(copiedLines.length).toBeGreaterThanOrEqual(earlierCount + live.lines.length);
  expect(copiedLines).toContain('line 1');
  expect(await violationsOfScreen(page, 'run with more lines than its panel shows')).toEqual([]);
  await page.setViewportSize({ width: 1200, height: 800 });

  // The result offers the whole log, which holds the lines the panel let go.
  const logFile = await openLogWith(
    page,
    services,
    dialog.getByRole('button', { name: 'Open full log' }),
  );
  const log = await readFile(logFile, 'utf8');
  expect(log).toMatch(/\nline 1\n/);
  expect(log).toContain('\nlast line of the run\n');

  // A tool run has a log of its own, offered beside its status line.
  await dialog.getByRole('button', { name: 'More tools' }).click();
  await page.getByRole('menuitemradio', { name: 'VS Code' }).click();
  await expect(dialog.getByText('Opened in VS Code')).toBeVisible(RUN_LIMIT);
  const toolLogs = dialog.getByRole('button', { name: 'Open full log' });
  await expect(toolLogs).toHaveCount(2);
  const toolLog = await openLogWith(page, services, toolLogs.last());
  expect(toolLog).not.toBe(logFile);
  expect(pageErrors).toEqual([]);
});

test('a failed run offers its full log on the failed row, names it in the error report, and fits 900 x 600', async ({
  page,
  pageErrors,
  services,
}) => {
  await page.setViewportSize({ width: 900, height: 600 });
  await openGallery(page, services);
  // A long name, which the log file's name and the project folder carry.
  const name = freshName('a-project-whose-name-goes-on-for-quite-a-while-before-it-ends'.repeat(2));
  const dialog = await startProject(page, 'Failing Output', name);
  await expect(dialog.getByText('Installation failed').first()).toBeVisible(RUN_LIMIT);

  const failedRow = dialog.getByRole('button', { name: /Compile the project/ });
  await expect(failedRow).toHaveAttribute('aria-expanded', 'true');
  const logButtons = dialog.getByRole('button', { name: 'Open full log' });
  // One in the result, one on the failed row.
  await expect(logButtons).toHaveCount(2);

  // Everything fits the narrow window: nothing reaches past the dialog or scrolls sideways.
  const box = (await dialog.boundingBox())!;
  for (const button of await logButtons.all()) {
    const own = (await button.boundingBox())!;
    expect(own.x).toBeGreaterThanOrEqual(box.x);
    expect(own.x + own.width).toBeLessThanOrEqual(box.x + box.width);
  }
  const sideways = await dialog.evaluate((element) =>
    [element, ...element.querySelectorAll('*')]
      .filter((node) => {
        const style = getComputedStyle(node);
        return (
          (style.overflowX === 'auto' || style.overflowX === 'scroll') &&
          node.scrollWidth > node.clientWidth + 1
        );
      })
      .map((node) => node.getAttribute('aria-label') ?? node.tagName),
  );
  expect(sideways).toEqual([]);
  expect(await violationsOfScreen(page, 'failed run with its full log')).toEqual([]);

  const fromRow = await openLogWith(page, services, logButtons.last());
  expect(await readFile(fromRow, 'utf8')).toContain('cc: fatal error');

  // The same failure again offers the report, which says where this run's log is.
  await page.setViewportSize({ width: 1200, height: 800 });
  await dialog.getByRole('button', { name: 'Try again' }).first().click();
  const report = page.getByRole('dialog', { name: 'Send error report' });
  await expect(report).toBeVisible(RUN_LIMIT);
  await report.getByRole('button', { name: 'Send report' }).click();
  await expect(report.getByText('Report sent. Thank you!')).toBeVisible();
  const [sent] = await platformControl(services, 'feedback');
  const where = /\n\nFull log: (.+)$/.exec(sent);
  expect(where, sent).not.toBeNull();
  expect(path.dirname(where![1])).toBe(runsDirectory(services));
  expect(where![1]).not.toBe(fromRow);
  expect(await readFile(where![1], 'utf8')).toContain('cc: fatal error');
  expect(pageErrors).toEqual([]);
});
