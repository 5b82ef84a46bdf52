import { describe, expect, it } from 'vitest';
import { greetingName, importedProjectName } from './names';

describe('greetingName', () => {
  it.each([
    ['the first name', { name: 'Ada Lovelace', email: 'ada@example.com' }, 'Ada'],
    ["the e-mail's local part without a name", { name: '', email: 'grace@example.com' }, 'grace'],
    ['"there" without name and e-mail', { name: '', email: '' }, 'there'],
    [
      '"there" when both start with their separator',
      { name: ' Ada', email: '@example.com' },
      'there',
    ],
    ['"there" without a user', null, 'there'],
  ])('greets with %s', (_case, user, expected) => {
    expect(greetingName(user)).toBe(expected);
  });
});

describe('importedProjectName', () => {
  it.each([
    ['/home/ada/shop', 'shop'],
    ['/home/ada/shop/', '/home/ada/shop/'],
    ['C:\\Users\\ada\\shop', 'C:\\Users\\ada\\shop'],
    ['C:\\Users\\ada\\shop/', 'shop/'],
  ])('names %s "%s"', (path, expected) => {
    expect(importedProjectName(path)).toBe(expected);
  });
});
