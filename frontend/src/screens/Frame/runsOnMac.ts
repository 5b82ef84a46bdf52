/** Whether the page runs on macOS, by the browser's platform name or user-agent text. */
export function runsOnMac(browser: Pick<Navigator, 'platform' | 'userAgent'>): boolean {
  return /mac/i.test(browser.platform) || /mac/i.test(browser.userAgent);
}
