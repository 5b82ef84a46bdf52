// Signing in through the whole browser flow, shared by the browser tests: the back-end opens the
// platform's login page "in the system browser", which a second page of the same browser stands
// in for.

import type { BrowserContext, Page } from '@playwright/test';
import { expect, openedURLs, type Services } from './fixtures';

export const signInScreen = (page: Page) => page.getByRole('heading', { name: 'Sign in to Morvek' });
export const sidebar = (page: Page) => page.getByRole('complementary');
// The switcher's name is the organisation's alone; the user button's also holds the e-mail.
export const orgSwitcher = (page: Page, organisation: string) =>
  sidebar(page).getByRole('button', { name: organisation, exact: true });
export const userButton = (page: Page) =>
  sidebar(page).getByRole('button', { name: 'Ada Demo ada@example.test' });

/** Opens the page, which starts signed out. */
export async function openSignInScreen(page: Page, services: Services): Promise<void> {
  await page.goto(services.pageURL);
  await expect(signInScreen(page)).toBeVisible();
}

/** Starts a Google sign-in and gives the login URL the back-end opened in the browser. */
export async function startSignIn(page: Page, services: Services): Promise<string> {
  const before = (await openedURLs(services)).length;
  await page.getByRole('button', { name: 'Sign in with Google' }).click();
  await expect.poll(async () => (await openedURLs(services)).length).toBe(before + 1);
  return (await openedURLs(services))[before];
}

/** Follows a URL in a page of its own, as the system browser would, and gives that page. */
export async function followInBrowser(context: BrowserContext, url: string): Promise<Page> {
  const browserPage = await context.newPage();
  await browserPage.goto(url);
  return browserPage;
}

/** Signs in through the whole browser flow and waits for the frame. */
export async function signIn(page: Page, services: Services): Promise<void> {
  await openSignInScreen(page, services);
  const loginURL = await startSignIn(page, services);
  const browserPage = await followInBrowser(page.context(), loginURL);
  await expect(browserPage.getByText('Signed in successfully!')).toBeVisible();
  await browserPage.close();
  await expect(orgSwitcher(page, 'Demo Team')).toBeVisible();
}

