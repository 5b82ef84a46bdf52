// Signing in and the application frame, against the dev bridge and the reference platform: the
// back-end opens the platform's login page "in the system browser", which these tests stand in
// for with a second page of the same browser.

import type { BrowserContext, Page } from '@playwright/test';
import {
  expect,
  expectBridge,
  platformControl,
  screenshotPath,
  test,
  type Services,
} from './fixtures';
import {
  followInBrowser,
  openSignInScreen,
  orgSwitcher,
  sidebar,
  signIn,
  signInScreen,
  startSignIn,
  userButton,
} from './session';

test.use({ viewport: { width: 1200, height: 800 } });

/** The loopback callback address inside a login URL's `return_to` (escaped twice there). */
function callbackAddress(loginURL: string): string {
  const returnTo = new URL(loginURL).searchParams.get('return_to') ?? '';
  const handoff = new URL(returnTo, loginURL);
  expect(handoff.pathname).toBe('/auth/handoff');
  return handoff.searchParams.get('redirect_uri') ?? '';
}

/** The theme preference the platform holds for the signed-in account, as the back-end asks it
 * (the sign-in token is not available to the page). */
async function accountTheme(services: Services): Promise<string> {
  return String(await expectBridge(services, 'GetThemePreference'));
}

test('signs in through the browser and shows the frame', async ({ page, pageErrors, services }) => {
  await page.addInitScript(() => localStorage.setItem('morvek.theme', 'light'));
  await openSignInScreen(page, services);
  // The screen forces dark whatever the user chose.
  await expect(page.locator('html')).toHaveClass('dark');
  await page.screenshot({ path: await screenshotPath('sign-in.png') });

  const loginURL = await startSignIn(page, services);
  const waiting = page.getByRole('button', { name: 'Signing in…' });
  await expect(waiting).toHaveCount(2);
  for (const button of await waiting.all()) await expect(button).toBeDisabled();
  expect(new URL(loginURL).origin).toBe(services.platformURL);
  expect(new URL(loginURL).pathname).toBe('/auth/google/login');

  const browserPage = await followInBrowser(page.context(), loginURL);
  await expect(browserPage.getByText('Signed in successfully!')).toBeVisible();
  const landed = new URL(browserPage.url());
  expect(landed.origin + landed.pathname).toBe(callbackAddress(loginURL));
  expect(landed.searchParams.get('token')).toBeTruthy();
  const signInPages = (await platformControl(services, 'requests')).filter(({ path }) =>
    path.startsWith('/auth/'),
  );
  expect(signInPages.slice(0, 2)).toEqual([
    { method: 'GET', path: '/auth/google/login', status: 302 },
    { method: 'GET', path: '/auth/handoff', status: 302 },
  ]);

  await expect(orgSwitcher(page, 'Demo Team')).toBeVisible();
  const navigation = page.getByRole('navigation', { name: 'Main' }).getByRole('button');
  await expect(navigation).toHaveText(['Projects', 'Templates', 'Settings']);
  await expect(userButton(page)).toContainText('Ada Demo');
  await expect(userButton(page)).toContainText('ada@example.test');
  await expect(signInScreen(page)).toHaveCount(0);
  expect(pageErrors).toEqual([]);
});

test('switches to the other organisation from the keyboard', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);

  await orgSwitcher(page, 'Demo Team').focus();
  await page.keyboard.press('Enter');
  const menu = page.getByRole('menu');
  await expect(menu.getByText('Organizations')).toBeVisible();
  const items = menu.getByRole('menuitem');
  await expect(items).toHaveText([/Demo Team\s*owner$/, /Ada Demo\s*member$/]);
  const checkMark = 'svg.lucide-check';
  await expect(items.nth(0)).toHaveAttribute('aria-current', 'true');
  await expect(items.nth(0).locator(checkMark)).toBeVisible();
  await expect(items.nth(1)).not.toHaveAttribute('aria-current');
  await expect(items.nth(1).locator(checkMark)).toHaveCount(0);

  await items.nth(1).click();
  await expect(orgSwitcher(page, 'Ada Demo')).toBeVisible();
  await expect(orgSwitcher(page, 'Demo Team')).toHaveCount(0);
  expect(await platformControl(services, 'requests')).toContainEqual({
    method: 'POST',
    path: '/auth/switch-org',
    status: 200,
  });
  expect(pageErrors).toEqual([]);
});

test('the theme chosen in the user menu is applied, stored and saved to the account', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);

  for (const [label, theme] of [
    ['Light', 'light'],
    ['Dark', 'dark'],
  ] as const) {
    await test.step(label, async () => {
      await userButton(page).click();
      const choice = page.getByRole('group', { name: 'Theme' }).getByRole('menuitemradio', {
        name: label,
      });
      await choice.click();
      await expect(choice).toBeChecked();
      await expect(page.locator('html')).toHaveClass(theme);
      expect(await page.evaluate(() => localStorage.getItem('morvek.theme'))).toBe(theme);
      await expect.poll(() => accountTheme(services)).toBe(theme);

      // Closed with a click outside, which leaves no keyboard focus ring in the picture.
      await page.mouse.click(700, 500);
      await expect(page.getByRole('menu')).toHaveCount(0);
      await page.screenshot({ path: await screenshotPath(`frame-${theme}.png`) });
    });
  }
  expect(pageErrors).toEqual([]);
});

test('sends feedback, and keeps the text when sending fails', async ({
  page,
  pageErrors,
  services,
}) => {
  await signIn(page, services);

  await page.getByRole('button', { name: 'Feedback', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Send feedback' });
  const field = dialog.getByRole('textbox', { name: 'Feedback' });
  const send = dialog.getByRole('button', { name: 'Send feedback' });
  await send.click();
  await expect(dialog.getByRole('alert')).toHaveText('Please enter a message.');

  await platformControl(services, 'fail', {
    method: 'POST',
    path: '/api/feedback',
    status: 500,
  });
  await field.fill('The gallery could load faster.');
  await send.click();
  await expect(dialog.getByRole('alert')).toHaveText('feedback API returned status 500');
  await expect(field).toHaveValue('The gallery could load faster.');
  expect(await platformControl(services, 'feedback')).toEqual([]);

  await send.click();
  await expect(dialog.getByText('Feedback sent. Thank you!')).toBeVisible();
  await expect(dialog).toHaveCount(0);
  expect(await platformControl(services, 'feedback')).toEqual(['The gallery could load faster.']);
  expect(pageErrors).toEqual([]);
});

test('signs out from the user menu', async ({ page, pageErrors, services }) => {
  await signIn(page, services);

  await userButton(page).click();
  await page.getByRole('menuitem', { name: 'Sign out' }).click();
  await expect(signInScreen(page)).toBeVisible();
  await expect(sidebar(page)).toHaveCount(0);
  await expect(page.getByRole('button', { name: 'Sign in with Google' })).toBeEnabled();
  expect(await expectBridge(services, 'GetAuthStatus')).toEqual({ isAuthenticated: false });
  expect(pageErrors).toEqual([]);
});

for (const { name, error, browserText, finish } of [
  {
    name: 'the callback arrives without a token',
    error: 'no token received from auth service',
    browserText: 'no token received from auth service',
    finish: (context: BrowserContext, loginURL: string) =>
      followInBrowser(context, callbackAddress(loginURL)),
  },
  {
    name: 'the platform refuses the new token',
    error: 'token validation failed: authentication failed (status 500)',
    // The callback got its token; the check that fails comes after.
    browserText: 'Signed in successfully!',
    finish: async (context: BrowserContext, loginURL: string, services: Services) => {
      await platformControl(services, 'fail', { method: 'GET', path: '/auth/me', status: 500 });
      return followInBrowser(context, loginURL);
    },
  },
]) {
  test(`shows the sign-in failure when ${name}`, async ({ page, pageErrors, services }) => {
    await openSignInScreen(page, services);
    const loginURL = await startSignIn(page, services);
    await expect(page.getByRole('button', { name: 'Signing in…' })).toHaveCount(2);

    const browserPage = await finish(page.context(), loginURL, services);
    await expect(browserPage.getByText(browserText)).toBeVisible();

    const errorBox = page.getByRole('alert');
    const google = page.getByRole('button', { name: 'Sign in with Google' });
    await expect(errorBox).toHaveText(error);
    await expect(google).toBeEnabled();
    await expect(page.getByRole('button', { name: 'Sign in with Microsoft' })).toBeEnabled();
    await expect(signInScreen(page)).toBeVisible();
    // The box stands above the buttons.
    const [box, button] = [await errorBox.boundingBox(), await google.boundingBox()];
    expect(box!.y + box!.height).toBeLessThanOrEqual(button!.y);
    expect(await expectBridge(services, 'GetAuthStatus')).toEqual({ isAuthenticated: false });
    expect(pageErrors).toEqual([]);
  });
}
