/// <reference types="vitest/config" />
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defaultClientConditions, defineConfig } from 'vite';

// The page is served from the program's own scheme in the desktop window and from the dev
// bridge's root in a browser, so every asset URL stays relative.
export default defineConfig({
  base: './',
  plugins: [react(), tailwindcss()],
  resolve: {
    // Readmes are parsed in a worker, which has no document: a package that has a build for
    // workers (the parser's character reference decoder) is taken in that build. Such a build
    // runs in the page as well.
    conditions: ['worker', ...defaultClientConditions],
  },
  build: {
    outDir: 'dist',
    assetsDir: 'assets',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    setupFiles: ['src/test/setup.ts'],
    include: ['src/**/*.test.{ts,tsx}'],
    // Room for the bounded waits of src/test/setup.ts on a busy machine.
    testTimeout: 30_000,
  },
});
