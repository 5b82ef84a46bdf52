import { describe, expect, it } from 'vitest';
import { initials } from './initials';

describe('initials', () => {
  it.each([
    ['Ada Lovelace', 'ada@example.com', 'AL'],
    ['ada king lovelace', '', 'AK'],
    ['  Grace \t Hopper  ', '', 'GH'],
    ['Plato', '', 'P'],
    ['', 'someone@example.com', 'S'],
    ['', '', ''],
    ['élodie über', '', 'ÉÜ'],
  ])('%j with e-mail %j gives %j', (name, email, expected) => {
    expect(initials(name, email)).toBe(expected);
  });
});
