import type { Page, Response } from '@playwright/test';
import { expect, test } from './fixtures';

/** The answer to the page's own sign-in check. */
function signInCheck(page: Page): Promise<Response> {
  return page.waitForResponse(
    (response) =>
      new URL(response.url()).pathname === '/__bridge/call' &&
      (response.request().postDataJSON() as { method?: string }).method === 'GetAuthStatus',
  );
}

const signInScreen = (page: Page) => page.getByRole('heading', { name: 'Sign in to Morvek' });

test.describe('the first screen', () => {
  test('follows the loading screen once the back-end answers, with a clean console', async ({
    page,
    pageErrors,
    services,
  }) => {
    // Hold the calls, so that the loading screen is certainly seen before the answer.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/__bridge/call', async (route) => {
      await released;
      await route.continue();
    });

    await page.goto(services.pageURL);
    await expect(page.getByText('Loading…')).toBeVisible();

    release();
    await expect(signInScreen(page)).toBeVisible();
    await expect(page.getByText('Loading…')).toHaveCount(0);
    // The page's own script and styles ran under the bridge's content security policy: a
    // refused script or style would be a console error.
    expect(pageErrors).toEqual([]);
  });

  test('shows the sign-in screen for a fresh home', async ({ page, pageErrors, services }) => {
    const check = signInCheck(page);

    await page.goto(services.pageURL);

    // A working check: answered with 200, and the page logged no failure.
    const answer = await check;
    expect(answer.status()).toBe(200);
    expect(await answer.json()).toEqual({ ok: true, result: { isAuthenticated: false } });
    await expect(signInScreen(page)).toBeVisible();
    await expect(page.getByText('Early access — thanks for testing.')).toBeVisible();
    await expect(page.getByRole('button', { name: 'Sign in with Google' })).toBeEnabled();
    await expect(page.getByRole('button', { name: 'Sign in with Microsoft' })).toBeEnabled();
    await expect(page.getByRole('alert')).toHaveCount(0);
    expect(pageErrors).toEqual([]);
  });

  for (const { name, query } of [
    { name: 'without the token', query: '' },
    { name: 'with a wrong token', query: '?token=' + '0'.repeat(48) },
  ]) {
    test(`opened ${name}, shows the sign-in screen and logs the refused check`, async ({
      page,
      pageErrors,
      services,
    }) => {
      const check = signInCheck(page);

      await page.goto(services.origin + '/' + query);

      expect((await check).status()).toBe(403);
      await expect(signInScreen(page)).toBeVisible();
      // A failed check reads as signed out, without an error text on the screen ...
      await expect(page.getByRole('alert')).toHaveCount(0);
      // ... but not silently. The browser also logs the refused requests (the calls and the
      // event stream); nothing else may appear.
      await expect
        .poll(() => pageErrors.filter((error) => !error.includes('status of 403 (Forbidden)')))
        .toEqual(['console: sign-in check failed: the dev bridge answered with status 403']);
    });
  }
});
