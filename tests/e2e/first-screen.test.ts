import { callBridge, expect, test } from './fixtures';

test.describe('the first screen', () => {
  test('follows the loading screen once the back-end answers, with a clean console', async ({
    page,
    pageErrors,
    services,
  }) => {
    // Hold the first call, so that the loading screen is certainly seen before the answer.
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    await page.route('**/__bridge/call', async (route) => {
      await released;
      await route.continue();
    });

    await page.goto(services.pageURL);
    await expect(page.getByText('Loading…')).toBeVisible();

    release();
    await expect(page.getByRole('heading', { name: 'Morvek' })).toBeVisible();
    await expect(page.getByText('Loading…')).toHaveCount(0);
    // The page's own script and styles ran under the bridge's content security policy: a
    // refused script or style would be a console error.
    expect(pageErrors).toEqual([]);
  });

  test('reports a fresh home as signed out', async ({ page, pageErrors, services }) => {
    const answer = await callBridge(services, 'GetAuthStatus');
    test.fixme(
      answer.error === 'not implemented: GetAuthStatus',
      'the back-end does not answer GetAuthStatus yet',
    );

    await page.goto(services.pageURL);

    await expect(page.getByText('Not signed in.')).toBeVisible();
    await expect(page.getByRole('alert')).toHaveCount(0);
    expect(pageErrors).toEqual([]);
  });

  for (const { name, query } of [
    { name: 'without the token', query: '' },
    { name: 'with a wrong token', query: '?token=' + '0'.repeat(48) },
  ]) {
    test(`opened ${name}, shows that the bridge refused the call`, async ({
      page,
      pageErrors,
      services,
    }) => {
      const refused = page.waitForResponse(
        (response) => new URL(response.url()).pathname === '/__bridge/call',
      );

      await page.goto(services.origin + '/' + query);

      expect((await refused).status()).toBe(403);
      await expect(page.getByText('The back-end could not report the sign-in.')).toBeVisible();
      await expect(page.getByRole('alert')).toHaveText('the dev bridge answered with status 403');
      await expect(page.getByRole('button', { name: 'Try again' })).toBeVisible();
      // The browser logs the refused requests (the call and the event stream); nothing else.
      expect(pageErrors.filter((error) => !error.includes('status of 403 (Forbidden)'))).toEqual(
        [],
      );
    });
  }
});
