// The project dialog as a user handles it: double clicks on the buttons that start back-end
// work, ways out of the variables screen and the folder left behind, the proposed name, typing
// in the middle of the name, and the split button's focus ring.

import type { Locator, Page } from '@playwright/test';
import { existsSync } from 'node:fs';
import { mkdir, readdir, writeFile } from 'node:fs/promises';
import path from 'node:path';
import {
  expect,
  expectBridge,
  platformControl,
  test,
  type PlatformRequest,
  type Services,
} from './fixtures';
import { sidebar, signIn } from './session';
import { card, freshName, openGallery, RUN_LIMIT, startProject } from './wizard';

test.use({ viewport: { width: 1200, height: 800 } });
test.setTimeout(180_000);

/** Opens a template's dialog on its name screen. */
async function openDialog(page: Page, template: string): Promise<Locator> {
  await card(page, template).getByRole('button', { name: 'Start building' }).click();
  const dialog = page.getByRole('dialog', { name: `Install ${template}` });
  await expect(dialog.getByText('Choose a project name')).toBeVisible();
  return dialog;
}

async function requestsTo(services: Services, pathPart: string): Promise<PlatformRequest[]> {
  const requests = await platformControl(services, 'requests');
  return requests.filter(({ path: requested }) => requested.includes(pathPart));
}

/** The names in the development home, which the tests' projects are made in. */
async function projectFolders(services: Services): Promise<string[]> {
  return existsSync(services.devHome) ? readdir(services.devHome) : [];
}

interface DoubleClickCase {
  button: string;
  /** Brings the signed-in page to the button; gives the area that holds it. */
  reach: (page: Page) => Promise<Locator>;
  /** Waits for what one click leads to, and leaves the page ready for the next case. */
  answered: (page: Page, area: Locator) => Promise<void>;
  /** How many times the back-end has done the work so far. */
  timesDone: (services: Services) => Promise<number>;
}

async function dialogOfGallery(page: Page, template: string): Promise<Locator> {
  await sidebar(page).getByRole('button', { name: 'Templates' }).click();
  return openDialog(page, template);
}

const wizardName = freshName('twice');
const doubleClickCases: DoubleClickCase[] = [
  {
    button: 'Prepare installation',
    reach: async (page) => {
      const dialog = await dialogOfGallery(page, 'Static Site');
      await dialog.getByLabel('Project name').fill(wizardName);
      await dialog.getByRole('button', { name: /Standard install/ }).click();
      return dialog;
    },
    answered: async (page, dialog) => {
      // The run ends long after a second prepare would have answered.
      await expect(dialog.getByText('Configure environment variables')).toBeVisible(RUN_LIMIT);
      // A second prepare's failure would take the button away: fail then, not at the time limit.
      await dialog.getByRole('button', { name: 'Start installation' }).click({ timeout: 15_000 });
      await expect(dialog.getByText('Installation complete').first()).toBeVisible(RUN_LIMIT);
      await page.keyboard.press('Escape');
    },
    timesDone: async (services) => (await requestsTo(services, 'static-site/bootstrap')).length,
  },
  {
    button: 'Set up project',
    reach: async (page) => {
      const dialog = await dialogOfGallery(page, 'Python JSON API');
      await dialog.getByLabel('Project name').fill(`${wizardName}-cowork`);
      await dialog.getByRole('button', { name: /Claude Cowork/ }).click();
      return dialog;
    },
    answered: async (page, dialog) => {
      await expect(dialog.getByText('Project ready')).toBeVisible(RUN_LIMIT);
      await page.keyboard.press('Escape');
    },
    timesDone: async (services) => (await requestsTo(services, 'python-api/cowork-prompt')).length,
  },
  {
    button: 'Create key',
    reach: async (page) => {
      await sidebar(page).getByRole('button', { name: 'Settings' }).click();
      return page.getByRole('main');
    },
    answered: async (page, main) => {
      await expect(
        main.getByText("New token created — copy it now, it won't be shown again."),
      ).toBeVisible();
      await expect(main.getByRole('button', { name: 'Create key' })).toBeEnabled();
    },
    timesDone: async (services) =>
      (await requestsTo(services, '/api/auth/v1/tokens')).filter(({ method }) => method === 'POST')
        .length,
  },
  {
    button: 'Send feedback',
    reach: async (page) => {
      await page.getByRole('button', { name: 'Feedback', exact: true }).click();
      const dialog = page.getByRole('dialog', { name: 'Send feedback' });
      await dialog.getByRole('textbox', { name: 'Feedback' }).fill('Once is enough.');
      return dialog;
    },
    answered: async (_page, dialog) => {
      await expect(dialog.getByText('Feedback sent. Thank you!')).toBeVisible();
      await expect(dialog).toHaveCount(0);
    },
    timesDone: async (services) => (await platformControl(services, 'feedback')).length,
  },
];

test('a double click on a button that starts back-end work starts it once', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);
  for (const { button, reach, answered, timesDone } of doubleClickCases) {
    const area = await reach(page);
    const before = await timesDone(services);
    await area.getByRole('button', { name: button }).dblclick();
    await answered(page, area);
    expect((await timesDone(services)) - before, button).toBe(1);
    await expect(page.getByText('Something went wrong'), button).toHaveCount(0);
  }
  // One folder for each project, and no error on the way.
  expect(await projectFolders(services)).toEqual(
    expect.arrayContaining([wizardName, `${wizardName}-cowork`]),
  );
  expect(pageErrors).toEqual([]);
});

type Leave = 'Escape' | 'a click outside' | 'the close button' | 'Back';
type FolderKind = 'made by the dialog' | 'made by the dialog, then used' | "the user's own";

const leaveCases: { leave: Leave; folder: FolderKind; folderStays: boolean }[] = [
  { leave: 'Escape', folder: 'made by the dialog', folderStays: false },
  {
    leave: 'a click outside',
    folder: 'made by the dialog',
    folderStays: false,
  },
  {
    leave: 'the close button',
    folder: 'made by the dialog',
    folderStays: false,
  },
  { leave: 'Back', folder: 'made by the dialog', folderStays: false },
  {
    leave: 'Escape',
    folder: 'made by the dialog, then used',
    folderStays: true,
  },
  { leave: 'Back', folder: "the user's own", folderStays: true },
];

test('the variables screen can be left, taking back only the empty folder it made', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  for (const { leave, folder, folderStays } of leaveCases) {
    const what = `${leave}, ${folder}`;
    const name = freshName('leave');
    const projectDir = path.join(services.devHome, name);
    if (folder === "the user's own") {
      await mkdir(projectDir, { recursive: true });
      await writeFile(path.join(projectDir, 'morvek-task.yaml'), 'version: "1"\n');
    }
    const dialog = await startProject(page, 'Static Site', name);
    if (folder === "the user's own") {
      await dialog.getByRole('button', { name: /Use existing folder/ }).click();
    }
    await expect(dialog.getByText('Configure environment variables'), what).toBeVisible(RUN_LIMIT);
    if (folder === 'made by the dialog, then used') {
      await writeFile(path.join(projectDir, 'notes.txt'), 'mine\n');
    }

    if (leave === 'Escape') await page.keyboard.press('Escape');
    if (leave === 'a click outside') await page.mouse.click(8, 8);
    if (leave === 'the close button') await dialog.getByRole('button', { name: 'Close' }).click();
    if (leave === 'Back') {
      await dialog.getByRole('button', { name: 'Back' }).click();
      await expect(dialog.getByText('Choose a project name'), what).toBeVisible();
      await expect(dialog.getByLabel('Project name'), what).toHaveValue(name);
      await page.keyboard.press('Escape');
    }
    await expect(dialog, what).toHaveCount(0);
    if (folderStays) {
      expect(existsSync(projectDir), what).toBe(true);
    } else {
      await expect.poll(() => existsSync(projectDir), what).toBe(false);
    }
  }
  expect(pageErrors).toEqual([]);
});

test('the proposed project name is the template folder, and it is accepted', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const dialog = await openDialog(page, 'Python JSON API');
  await expect(dialog.getByLabel('Project name')).toHaveValue('python-api');
  await dialog.getByRole('button', { name: /Standard install/ }).click();
  // Another test of this worker may have made the folder already: a conflict is no refusal.
  await dialog.getByRole('button', { name: 'Prepare installation' }).click();
  const conflict = dialog.getByRole('button', {
    name: /Overwrite existing folder/,
  });
  const configuring = dialog.getByText('Configure environment variables');
  await expect(configuring.or(conflict)).toBeVisible(RUN_LIMIT);
  if (await conflict.isVisible()) await conflict.click();
  await expect(configuring).toBeVisible(RUN_LIMIT);
  expect(existsSync(path.join(services.devHome, 'python-api'))).toBe(true);
  await page.keyboard.press('Escape');
  // The name comes from the sample's folder in the platform's templates repository.
  await expect(card(page, 'Python JSON API').getByText('templates/api/python-api')).toBeVisible();
  expect(pageErrors).toEqual([]);
});

// Typed with the keyboard into the name field: the caret starts after `before`.
const typingCases = [
  { name: 'myapp', before: 'my', typed: ' x', result: 'my-xapp' },
  { name: 'myapp', before: 'my', typed: '  x', result: 'my-xapp' },
  { name: 'my-app', before: 'my-', typed: ' x', result: 'my-xapp' },
  { name: 'my-app', before: 'my', typed: ' x', result: 'my-xapp' },
  { name: 'myapp', before: 'myapp', typed: '  x', result: 'myapp-x' },
  { name: 'myapp', before: '', typed: ' x', result: '-xmyapp' },
];

test('white space typed into the name keeps the caret where it was', async ({
  page,
  pageErrors,
  services,
}) => {
  await openGallery(page, services);
  const dialog = await openDialog(page, 'Static Site');
  const field = dialog.getByLabel('Project name');
  for (const { name, before, typed, result } of typingCases) {
    await field.fill(name);
    await page.keyboard.press('Home');
    for (let step = 0; step < before.length; step += 1) await page.keyboard.press('ArrowRight');
    await page.keyboard.type(typed);
    await expect(field, `"${typed}" typed into ${name} after "${before}"`).toHaveValue(result);
  }
  expect(pageErrors).toEqual([]);
});

/**
 * The colours of a few pixels in the middle of each side (top, right, bottom, left), one to
 * three pixels inside the element's edge: where a focus ring drawn inside it lies, border or not.
 */
async function sidePixels(page: Page, element: Locator): Promise<number[][][]> {
  const box = await element.boundingBox();
  if (box === null) throw new Error('the element is not shown');
  const clip = {
    x: Math.floor(box.x),
    y: Math.floor(box.y),
    width: Math.ceil(box.x + box.width) - Math.floor(box.x),
    height: Math.ceil(box.y + box.height) - Math.floor(box.y),
  };
  const at = (x: number, y: number) => [Math.floor(x - clip.x), Math.floor(y - clip.y)];
  const middleX = box.x + box.width / 2;
  const middleY = box.y + box.height / 2;
  const depths = [1, 2, 3];
  const sides = [
    depths.map((depth) => at(middleX, box.y + depth)),
    depths.map((depth) => at(box.x + box.width - depth, middleY)),
    depths.map((depth) => at(middleX, box.y + box.height - depth)),
    depths.map((depth) => at(box.x + depth, middleY)),
  ];
  const png = await page.screenshot({ clip, animations: 'disabled', caret: 'hide' });
  // Decoded by the browser itself, in a page of its own.
  const decoder = await page.context().newPage();
  try {
    return await decoder.evaluate(
      async ({ base64, sides }) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = document.createElement('canvas');
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext('2d')!;
        context.drawImage(image, 0, 0);
        return sides.map((points) =>
          points.map(([x, y]) => [...context.getImageData(x, y, 1, 1).data]),
        );
      },
      { base64: png.toString('base64'), sides },
    );
  } finally {
    await decoder.close();
  }
}

test('each part of the split button shows its whole focus ring', async ({
  page,
  pageErrors,
  services,
}) => {
  const name = freshName('ring');
  const projectDir = path.join(services.devHome, name);
  await mkdir(projectDir, { recursive: true });
  await expectBridge(services, 'AddRecentProject', projectDir, name);
  await signIn(page, services);
  await sidebar(page).getByRole('button', { name: 'Projects' }).click();
  const row = page.getByRole('listitem').filter({ hasText: projectDir });
  await expect(row.getByRole('button', { name: 'More tools' })).toBeVisible();
  const [main, chevron] = await row.getByRole('button').all();
  await page.mouse.move(0, 0);

  for (const [part, partName] of [
    [main, 'the main part'],
    [chevron, 'the chevron'],
  ] as const) {
    // Keyboard only: Tab until the part has the focus.
    for (let presses = 0; presses < 60; presses += 1) {
      if (await part.evaluate((element) => element === document.activeElement)) break;
      await page.keyboard.press('Tab');
    }
    await expect(part, partName).toBeFocused();
    const focused = await sidePixels(page, part);
    await page.keyboard.press('Shift+Tab');
    await expect(part, partName).not.toBeFocused();
    const unfocused = await sidePixels(page, part);
    const sides = ['top', 'right', 'bottom', 'left'];
    const differs = (before: number[], after: number[]) =>
      before.some((channel, index) => Math.abs(channel - after[index]) > 40);
    const ringShows = sides.filter((_, side) =>
      focused[side].some((pixel, point) => differs(pixel, unfocused[side][point])),
    );
    expect(ringShows, `${partName}: the sides where the focus ring shows`).toEqual(sides);
  }
  expect(pageErrors).toEqual([]);
});
