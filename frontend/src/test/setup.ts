import { cleanup, configure } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { fakeColourScheme } from './colourScheme';

// A screen that loads lazily (the readme's renderer, the frame's dialogs) can take more than
// Testing Library's default second to appear on a busy machine: the waits stay bounded, at 10 s.
configure({ asyncUtilTimeout: 10_000 });

// Testing Library unmounts automatically only with global test functions, which are off here.
afterEach(cleanup);

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = '';
  document.documentElement.style.colorScheme = '';
  fakeColourScheme(false);
});

// Radix measures its floating menus with ResizeObserver, which jsdom lacks; nothing is laid out
// here, so an observer that never reports is enough.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
};
