// Long words: a name or text without spaces wraps inside its box, a dialog's title stays clear
// of its close button, and ordinary words are never split at the end of a line.

import type { Locator } from '@playwright/test';
import { expect, test, testTemplates } from './fixtures';
import { card, freshName, openGallery, RUN_LIMIT, startProject } from './wizard';

// The narrow window, where the gallery has the least room.
test.use({ viewport: { width: 900, height: 600 } });
test.setTimeout(120_000);

const longWords = testTemplates.find(({ id }) => id === 'e2e-long-words')!;

/** How far an element's content reaches past its own box to the right, in pixels. */
const overflowOf = (element: Locator) =>
  element.evaluate((node) => node.scrollWidth - node.clientWidth);

test('a template name or description without spaces wraps inside its card', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const longCard = card(page, longWords.name);
  await expect(longCard).toBeVisible();

  expect(await overflowOf(longCard)).toBeLessThanOrEqual(0);
  // Every card keeps to its column: no two cards of a row overlap.
  const boxes = await page
    .getByRole('article')
    .evaluateAll((cards) => cards.map((node) => node.getBoundingClientRect().toJSON() as DOMRect));
  const overlapping = boxes.flatMap((a, i) =>
    boxes
      .slice(i + 1)
      .filter((b) => Math.abs(a.top - b.top) < 1 && a.right > b.left && b.right > a.left)
      .map((b) => `${a.left}-${a.right} and ${b.left}-${b.right}`),
  );
  expect(overlapping).toEqual([]);
  // The main area does not scroll sideways.
  expect(await overflowOf(page.getByRole('main'))).toBeLessThanOrEqual(0);
  expect(pageErrors).toEqual([]);
});

test("a long dialog title stays clear of the dialog's close button", async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  await card(page, longWords.name).getByRole('button', { name: 'Start building' }).click();
  const dialog = page.getByRole('dialog', { name: `Install ${longWords.name}` });
  const title = dialog.getByRole('heading', { name: `Install ${longWords.name}` });
  const close = dialog.getByRole('button', { name: 'Close' });
  await expect(title).toBeVisible();

  const titleBox = await title.evaluate((node) => {
    // The text itself, which may reach past its element.
    const range = document.createRange();
    range.selectNodeContents(node);
    return range.getBoundingClientRect();
  });
  const closeBox = (await close.boundingBox())!;
  const apart =
    titleBox.right <= closeBox.x ||
    titleBox.top >= closeBox.y + closeBox.height ||
    titleBox.bottom <= closeBox.y;
  expect(apart, `title ${JSON.stringify(titleBox)}, close ${JSON.stringify(closeBox)}`).toBe(true);
  expect(await overflowOf(title)).toBeLessThanOrEqual(0);
  expect(pageErrors).toEqual([]);
});

test('ordinary words of a wrapped message are not split at the end of a line', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const dialog = await startProject(page, 'Bad Mode', freshName('bad'));
  await expect(dialog.getByText('Something went wrong')).toBeVisible(RUN_LIMIT);
  const message = dialog.getByText(/failed to parse bootstrap YAML/);

  // Each word of the message, with the number of lines it is drawn on.
  const words = await message.evaluate((node) => {
    const text = node.firstChild!;
    const lines: { word: string; lines: number }[] = [];
    for (const match of (text.textContent ?? '').matchAll(/\S+/g)) {
      const range = document.createRange();
      range.setStart(text, match.index);
      range.setEnd(text, match.index + match[0].length);
      const tops = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
      lines.push({ word: match[0], lines: tops.size });
    }
    return lines;
  });
  const messageLines = await message.evaluate(
    (node) => node.getBoundingClientRect().height / parseFloat(getComputedStyle(node).lineHeight),
  );
  expect(messageLines, 'the message must wrap for this check to mean anything').toBeGreaterThan(
    1.5,
  );
  expect(words.filter(({ lines }) => lines > 1)).toEqual([]);
  expect(pageErrors).toEqual([]);
});
