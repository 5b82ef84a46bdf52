// The browser benchmarks' own Playwright configuration, kept apart from the e2e suite's (whose
// testDir is tests/e2e): see the usage comment at the top of live-output.bench.ts.
import { tmpdir } from 'node:os';
import path from 'node:path';

// Chromium's sandbox cannot start as root; everyone else keeps it.
const runningAsRoot = process.getuid?.() === 0;

export default {
  testDir: '.',
  testMatch: '*.bench.ts',
  outputDir: path.join(tmpdir(), 'morvek-bench-results'),
  workers: 1,
  retries: 0,
  reporter: 'list',
  use: {
    browserName: 'chromium',
    headless: true,
    viewport: { width: 1200, height: 800 },
    launchOptions: {
      executablePath: process.env.MORVEK_CHROMIUM ?? '/usr/bin/chromium',
      chromiumSandbox: !runningAsRoot,
    },
  },
};
