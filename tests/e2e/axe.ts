// axe-core over what the page shows now, in both themes and at both window sizes the product
// is tried at. Violations of impact "serious" or "critical" count, and two lesser rules that
// the page once broke: a table header without text and a skipped heading level.

import { expect, type Page } from '@playwright/test';
import type { AxeResults } from 'axe-core';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';

const axeSource = readFile(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

export const windowSizes = [
  { width: 1200, height: 800 },
  { width: 900, height: 600 },
] as const;
export const themes = ['light', 'dark'] as const;

const alsoCounted = new Set(['empty-table-header', 'heading-order']);

/** One line per failing element: rule, impact, element and axe's summary. */
async function seriousViolations(page: Page): Promise<string[]> {
  // Evaluated rather than added as a script tag: the page's security policy allows only its own
  // scripts, and it is the page's own rules that are under test.
  if (!(await page.evaluate(() => 'axe' in window))) await page.evaluate(await axeSource);
  const results = await page.evaluate(() =>
    (window as unknown as { axe: { run: (options: object) => Promise<AxeResults> } }).axe.run({
      resultTypes: ['violations'],
    }),
  );
  return results.violations
    .filter(
      ({ id, impact }) => impact === 'serious' || impact === 'critical' || alsoCounted.has(id),
    )
    .flatMap(({ id, impact, nodes }) =>
      nodes.map(
        ({ target, failureSummary }) =>
          `${id} (${impact}) at ${target.join(' ')}: ${failureSummary?.replace(/\s+/g, ' ')}`,
      ),
    );
}

/**
 * The violations of the screen shown now, in each theme at each window size, each line headed
 * by where it was found. The theme follows the system's colour scheme (the page's "Auto"), so
 * the screen stays as it is while the scheme changes under it; a screen that forces its own
 * theme names it.
 */
export async function violationsOfScreen(
  page: Page,
  screen: string,
  forcedTheme?: 'dark',
): Promise<string[]> {
  const found: string[] = [];
  // Colours move to a new theme's in transitions: without them, axe judges where they end.
  await page.evaluate(() => {
    const still = new CSSStyleSheet();
    still.replaceSync('*, *::before, *::after { transition: none !important; }');
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, still];
  });
  for (const size of windowSizes) {
    await page.setViewportSize(size);
    for (const theme of themes) {
      await page.emulateMedia({ colorScheme: theme });
      await expect(page.locator('html')).toHaveClass(forcedTheme ?? theme);
      for (const line of await seriousViolations(page)) {
        found.push(`${screen}, ${theme}, ${size.width}x${size.height}: ${line}`);
      }
    }
  }
  return found;
}
