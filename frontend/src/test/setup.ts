import { cleanup } from '@testing-library/react';
import { afterEach, beforeEach } from 'vitest';
import { fakeColourScheme } from './colourScheme';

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
