import { expect, it } from 'vitest';
import { DEFAULT_PLATFORM_ADDRESS } from './platformAddress';

const startup = import.meta.glob<string>('../../app/core/startup.hpp', {
  query: '?raw',
  import: 'default',
  eager: true,
});

it("is the back-end's built-in platform address", () => {
  const header = Object.values(startup)[0];
  expect(header).toBeDefined();
  const builtIn = /kDefaultAuthServiceURL\s*=\s*"([^"]+)"/.exec(header)?.[1];
  expect(builtIn).toBe(DEFAULT_PLATFORM_ADDRESS);
});
