import { defineConfig } from '@playwright/test';

// Chromium's sandbox cannot start as root; everyone else keeps it.
const runningAsRoot = process.getuid?.() === 0;

export default defineConfig({
  testDir: '.',
  testMatch: '**/*.test.ts',
  outputDir: 'test-results',
  // One worker: each worker starts its own back-end, and this machine has two cores.
  workers: 1,
  forbidOnly: true,
  retries: 0,
  reporter: 'list',
  use: {
    browserName: 'chromium',
    headless: true,
    launchOptions: {
      // Debian's chromium; the suite never downloads a browser.
      executablePath: process.env.MORVEK_CHROMIUM ?? '/usr/bin/chromium',
      chromiumSandbox: !runningAsRoot,
    },
  },
});
