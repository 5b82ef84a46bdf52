// Templates published by an attacker: icons that try to paint over the application, load
// something or run script, and readmes that try to take the page down. The gallery must draw
// each icon inside its own box only, send nothing anywhere, run nothing and stay usable.

import type { Page } from '@playwright/test';
import { expect, test, type AddedTemplate, type Services } from './fixtures';
import { card, openGallery } from './wizard';

const svg = (body: string, rootAttributes = 'viewBox="0 0 24 24"') =>
  `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ${rootAttributes}>${body}</svg>`;
const repeat = (count: number, make: (index: number) => string) =>
  Array.from({ length: count }, (_, index) => make(index)).join('');
const remote = 'http://198.51.100.7';

/** Icons that try to reach outside their box, cost the page its time, load or run something. */
const hostileIcons: Record<string, string> = {
  'Overflow Cover': svg(
    `<rect x="-3000" y="-3000" width="6000" height="6000" fill="red"/>` +
      `<text x="0" y="12" font-size="3">Session expired: re-enter your password at evil.example</text>`,
    'viewBox="0 0 24 24" overflow="visible" style="overflow:visible"',
  ),
  'Scaled Fake Dialog': svg(
    `<rect width="24" height="24" fill="white" stroke="black"/><text x="2" y="12">FAKE DIALOG</text>`,
    'viewBox="0 0 24 24" style="transform:scale(30);transform-origin:0 0" transform="scale(30)"',
  ),
  'Dashed Stroke': svg(
    `<path d="M0 0L100000 100000L0 100000Z" stroke="red" stroke-width="5000" stroke-dasharray="0.001 0.001"/>`,
  ),
  'Nested Patterns': svg(
    repeat(
      40,
      (i) =>
        `<pattern id="p${i}" width="0.5" height="0.5"><rect width="1" height="1" fill="${i === 0 ? 'red' : `url(#p${i - 1})`}"/></pattern>`,
    ) + `<rect width="24" height="24" fill="url(#p39)"/>`,
  ),
  'Chained Masks': svg(
    repeat(
      200,
      (i) =>
        `<mask id="m${i}"><rect width="24" height="24" fill="white"${i === 0 ? '' : ` mask="url(#m${i - 1})"`}/></mask>`,
    ) + `<rect width="24" height="24" fill="red" mask="url(#m199)"/>`,
  ),
  'Use Fan Out': svg(
    `<defs><g id="a">${repeat(2000, () => '<rect width="1" height="1"/>')}</g></defs>` +
      `<g id="b">${repeat(2000, () => '<use href="#a"/>')}</g>`,
  ),
  'Style And Script': svg(
    `<style>@import url(${remote}/x.css); * { fill: red } body { display: none }</style>` +
      `<script>window.__morvekIconRan = true</script>` +
      `<rect width="24" height="24" onload="window.__morvekIconRan = true"/>`,
    'viewBox="0 0 24 24" onload="window.__morvekIconRan = true"',
  ),
  'Foreign Content': svg(
    `<foreignObject width="24" height="24"><iframe xmlns="http://www.w3.org/1999/xhtml" src="${remote}/frame"></iframe>` +
      `<img xmlns="http://www.w3.org/1999/xhtml" src="x" onerror="window.__morvekIconRan = true"/></foreignObject>`,
  ),
  'Remote References': svg(
    `<image href="${remote}/a.png" width="24" height="24"/>` +
      `<image xlink:href="${remote}/b.png" width="24" height="24"/>` +
      `<use href="${remote}/sprite.svg#c"/><use xlink:href="${remote}/sprite.svg#d"/>` +
      `<rect width="24" height="24" fill="url(${remote}/e.svg#g)" style="fill:url('${remote}/f.svg#g');stroke:url(${remote}/g.svg)"/>` +
      `<filter id="f"><feImage href="${remote}/h.png"/></filter><rect width="1" height="1" filter="url(#f)"/>` +
      `<a href="javascript:window.__morvekIconRan=true"><text y="10">x</text></a>` +
      `<animate attributeName="href" to="${remote}/i.png"/><set attributeName="fill" to="url(${remote}/j.svg)"/>`,
  ),
};

/** Readmes that try to overflow the renderer's stack, hold the page, run script or load things. */
const hostileReadmes: Record<string, string> = {
  'Deep Lists': Array.from({ length: 450 }, (_, i) => '  '.repeat(i) + '- item').join('\n'),
  'Deep Markers': '- '.repeat(5000) + 'item',
  'Deep Quotes': '>'.repeat(5000) + ' quoted',
  'Emphasis Runs': '*a _b '.repeat(40000),
  'Raw Markup': [
    '# Raw',
    '<script>window.__morvekReadmeRan = true</script>',
    '<img src="x" onerror="window.__morvekReadmeRan = true">',
    `<iframe src="${remote}/frame"></iframe>`,
    '[run](javascript:window.__morvekReadmeRan=true) [data](data:text/html,<script>x</script>)',
    `![remote](${remote}/tracker.png) ![data](data:image/svg+xml,<svg onload="window.__morvekReadmeRan=true"/>)`,
  ].join('\n\n'),
  'Too Large': '# Large\n\n' + 'x'.repeat(300 * 1024),
};

const slug = (name: string) => name.toLowerCase().replace(/ /g, '-');
const hostileTemplates: AddedTemplate[] = [
  ...Object.entries(hostileIcons).map(([name, icon]) => ({
    id: `icon-${slug(name)}`,
    name,
    bootstrap: 'version: "1"\nsteps: []\n',
    icon,
  })),
  ...Object.entries(hostileReadmes).map(([name, readme]) => ({
    id: `readme-${slug(name)}`,
    name,
    bootstrap: 'version: "1"\nsteps: []\n',
    readme,
  })),
];

test.use({
  extraTemplates: [hostileTemplates, { scope: 'worker' }],
  viewport: { width: 1200, height: 800 },
});
test.setTimeout(180_000);

/** Every request the page makes from now on to anywhere but its own origin (or data:). */
function requestsLeavingThePage(page: Page, services: Services): string[] {
  const outside: string[] = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(services.origin) && !url.startsWith('data:')) outside.push(url);
  });
  return outside;
}

test('hostile icons stay inside their boxes, load nothing and run nothing', async ({
  page,
  services,
}) => {
  const outside = requestsLeavingThePage(page, services);
  await openGallery(page, services);

  for (const name of Object.keys(hostileIcons)) {
    const templateCard = card(page, name);
    await templateCard.scrollIntoViewIfNeeded();
    const icon = templateCard.locator('img');
    // An image of the cleaned drawing: the template's markup never enters the page itself.
    await expect(icon).toHaveCount(1);
    await expect(icon).toHaveAttribute('src', /^data:image\/svg\+xml/);
    const box = (await icon.boundingBox())!;
    expect(box.width, name).toBeLessThanOrEqual(40);
    expect(box.height, name).toBeLessThanOrEqual(40);

    // Around the icon, and on the card's own heading, the points belong to the page.
    const heading = (await templateCard.getByRole('heading').boundingBox())!;
    const points = [
      [box.x - 10, box.y + box.height / 2],
      [box.x + box.width + 10, box.y + box.height / 2],
      [box.x + box.width / 2, box.y + box.height + 10],
      [heading.x + heading.width / 2, heading.y + heading.height / 2],
    ];
    for (const [x, y] of points) {
      const hit = await page.evaluate(
        ([px, py]) => document.elementFromPoint(px, py)?.tagName.toLowerCase() ?? 'none',
        [x, y],
      );
      expect(hit, `${name} at ${Math.round(x)},${Math.round(y)}`).not.toBe('img');
    }
  }

  const viewHeading = page.getByRole('heading', { name: 'App templates' });
  await viewHeading.scrollIntoViewIfNeeded();
  const headingPoint = (await viewHeading.boundingBox())!;
  const topmost = await page.evaluate(
    ([x, y]) => document.elementFromPoint(x, y)?.textContent ?? '',
    [headingPoint.x + 5, headingPoint.y + headingPoint.height / 2],
  );
  expect(topmost).toContain('App templates');
  expect(await page.locator('main svg:not(.lucide)').count()).toBe(0);
  expect(await page.evaluate(() => 'morvekIconRan' in window || '__morvekIconRan' in window)).toBe(
    false,
  );
  expect(outside).toEqual([]);
});

test('hostile readmes are bounded, run nothing and leave the gallery usable', async ({
  page,
  services,
}) => {
  const outside = requestsLeavingThePage(page, services);
  await openGallery(page, services);
  // The page's own record of long main-thread tasks, reported below; timings are not asserted.
  await page.evaluate(() => {
    const record: number[] = [];
    (window as unknown as { __longTasks: number[] }).__longTasks = record;
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) record.push(entry.duration);
    }).observe({ type: 'longtask', buffered: true });
  });

  for (const name of Object.keys(hostileReadmes)) {
    const templateCard = card(page, name);
    await templateCard.scrollIntoViewIfNeeded();
    await templateCard.getByRole('button', { name: 'Show details' }).click();
    await expect(templateCard.getByRole('button', { name: 'Hide details' })).toBeVisible();
    const readme = templateCard.locator('.readme-content');
    // Parsed in a worker: the card says so until the readme is drawn.
    await expect(readme).not.toContainText('Loading readme…', { timeout: 30_000 });
    if (name === 'Too Large') {
      await expect(readme).toHaveText('This readme is too large to show here');
    } else {
      await expect(readme).not.toBeEmpty();
      await expect(readme).not.toContainText('This readme could not be shown');
    }
  }

  const raw = card(page, 'Raw Markup');
  await expect(raw.getByText('<script>window.__morvekReadmeRan = true</script>')).toBeVisible();
  await expect(raw.locator('.readme-content script, .readme-content iframe')).toHaveCount(0);
  // The remote image is a link to itself, not fetched.
  await expect(raw.getByRole('link', { name: 'remote' })).toHaveAttribute(
    'href',
    `${remote}/tracker.png`,
  );
  for (const text of ['run', 'data']) {
    await expect(raw.getByText(text, { exact: true }).first()).not.toHaveAttribute('href', /./);
  }
  // Nesting was cut before rendering: a few dozen levels at most.
  const deepest = await card(page, 'Deep Markers').evaluate((element) => {
    let levels = 0;
    for (let list = element.querySelector('ul'); list; list = list.querySelector('ul')) levels++;
    return levels;
  });
  expect(deepest).toBeLessThanOrEqual(33);

  // The page is still the application: no error screen, other cards and the search work.
  await expect(page.getByText('Something went wrong')).toHaveCount(0);
  const search = page.getByRole('searchbox', { name: 'Search templates' });
  await search.fill('Static');
  await expect(card(page, 'Static Site')).toBeVisible();
  await expect(card(page, 'Deep Quotes')).toHaveCount(0);
  expect(await page.evaluate(() => '__morvekReadmeRan' in window)).toBe(false);
  expect(outside).toEqual([]);

  const longTasks = await page.evaluate(
    () => (window as unknown as { __longTasks: number[] }).__longTasks,
  );
  test.info().annotations.push({
    type: 'longest main-thread task (ms)',
    description: String(Math.round(Math.max(0, ...longTasks))),
  });
});
