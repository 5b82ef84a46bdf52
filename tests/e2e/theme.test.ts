import { collectPageErrors, expect, test } from './fixtures';

// The inline theme script runs before the first paint and is allowed only by its hash in the
// bridge's content security policy, so these checks also prove that the hash matches.
test('the theme script applies the stored choice, else the system colour scheme', async ({
  browser,
  services,
}) => {
  const cases = [
    { stored: 'light', system: 'dark', theme: 'light' },
    { stored: null, system: 'dark', theme: 'dark' },
    { stored: null, system: 'light', theme: 'light' },
  ] as const;

  const backgrounds = new Map<string, Set<string>>();
  for (const { stored, system, theme } of cases) {
    await test.step(`stored ${stored ?? 'nothing'}, system ${system}`, async () => {
      const context = await browser.newContext({ colorScheme: system });
      try {
        if (stored !== null) {
          await context.addInitScript((value) => {
            window.localStorage.setItem('morvek.theme', value);
          }, stored);
        }
        const page = await context.newPage();
        const errors = collectPageErrors(page);
        // Hold the calls: the loading screen shows the start-up theme, before the sign-in
        // screen forces its own.
        let release!: () => void;
        const released = new Promise<void>((resolve) => (release = resolve));
        await page.route('**/__bridge/call', async (route) => {
          await released;
          await route.continue();
        });

        await page.goto(services.pageURL);

        const root = page.locator('html');
        await expect(root).toHaveClass(theme);
        await expect(root).toHaveCSS('color-scheme', theme);
        await expect(page.getByText('Loading…')).toBeVisible();
        const background = await page
          .locator('main')
          .evaluate((main) => getComputedStyle(main).backgroundColor);
        backgrounds.set(theme, (backgrounds.get(theme) ?? new Set()).add(background));

        release();
        // The sign-in screen is dark whatever was chosen.
        await expect(page.getByRole('heading', { name: 'Sign in to Morvek' })).toBeVisible();
        await expect(root).toHaveClass('dark');
        expect(errors).toEqual([]);
      } finally {
        await context.close();
      }
    });
  }

  // The class reaches the styles: each theme paints one background, and the two differ.
  expect(backgrounds.get('light')?.size).toBe(1);
  expect(backgrounds.get('dark')?.size).toBe(1);
  expect([...backgrounds.get('light')!]).not.toEqual([...backgrounds.get('dark')!]);
});
