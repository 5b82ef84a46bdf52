import { describe, expect, it } from 'vitest';
import { rewriteName } from './projectNameText';

describe('the name field rewrite', () => {
  // The field's text after a key and the caret there (marked "|"), and what the field shows.
  it.each([
    ['my |app', 'my-|app'],
    ['my  |app', 'my-|app'],
    ['my- |app', 'my-|app'],
    ['my |-app', 'my-|app'],
    ['my new\t app|', 'my-new-app|'],
    ['   |', '-|'],
    ['my--app|', 'my--app|'],
    ['| myapp', '|-myapp'],
    ['myapp|', 'myapp|'],
  ])('%j shows %j', (typed, shown) => {
    const caret = typed.indexOf('|');
    const rewritten = rewriteName(typed.replace('|', ''), caret);
    const shownCaret = shown.indexOf('|');
    expect(rewritten).toEqual({ name: shown.replace('|', ''), caret: shownCaret });
  });
});
