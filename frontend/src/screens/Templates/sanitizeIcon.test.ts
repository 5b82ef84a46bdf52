import { describe, expect, it } from 'vitest';
import { sanitizeIcon } from './sanitizeIcon';

/** The sanitised icon parsed back, for looking at what is left. */
function parsed(markup: string): Element {
  const holder = document.createElement('div');
  holder.innerHTML = sanitizeIcon(markup);
  const drawing = holder.firstElementChild;
  if (!drawing) throw new Error('nothing left of the icon');
  return drawing;
}

describe('sanitizeIcon', () => {
  it('keeps the drawing and removes scripts, handlers and foreign content', () => {
    const icon = parsed(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" onload="alert(1)">' +
        '<script>alert(2)</script>' +
        '<foreignObject><iframe src="https://evil.test"></iframe></foreignObject>' +
        '<path d="M0 0h24" fill="currentColor" onclick="alert(3)"/>' +
        '</svg>',
    );

    expect(icon.tagName.toLowerCase()).toBe('svg');
    expect(icon.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(icon.hasAttribute('onload')).toBe(false);
    expect(icon.querySelector('script, foreignObject, iframe')).toBeNull();
    const path = icon.querySelector('path');
    expect(path?.getAttribute('d')).toBe('M0 0h24');
    expect(path?.getAttribute('fill')).toBe('currentColor');
    expect(path?.hasAttribute('onclick')).toBe(false);
  });

  it('keeps references inside the icon and drops those that leave it', () => {
    const icon = parsed(
      '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">' +
        '<defs><linearGradient id="g"/><path id="p" d="M0 0"/></defs>' +
        '<rect fill="url(#g)" width="1" height="1"/>' +
        '<rect fill="url(https://evil.test/x.svg#g)" width="2" height="2"/>' +
        '<use href="#p"/><use xlink:href="https://evil.test/sprite.svg#p"/>' +
        '<a href="javascript:alert(1)"><text>x</text></a>' +
        '<style>body { display: none }</style>' +
        '</svg>',
    );

    const [local, remote] = icon.querySelectorAll('rect');
    expect(local.getAttribute('fill')).toBe('url(#g)');
    expect(remote.hasAttribute('fill')).toBe(false);
    const [inside, outside] = icon.querySelectorAll('use');
    expect(inside.getAttribute('href')).toBe('#p');
    expect(outside.hasAttribute('xlink:href')).toBe(false);
    expect(icon.querySelector('a')?.hasAttribute('href')).toBe(false);
    expect(icon.querySelector('style')).toBeNull();
  });

  it('keeps the root inside its box and in place, and inner transforms as they are', () => {
    const icon = parsed(
      '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" overflow="visible" ' +
        'transform="scale(30)" style="transform:scale(30);transform-origin:0 0;fill:red">' +
        '<g transform="rotate(45)"><rect x="-3000" width="6000" height="6000"/></g></svg>',
    );

    expect(icon.hasAttribute('overflow')).toBe(false);
    expect(icon.hasAttribute('transform')).toBe(false);
    expect(icon.getAttribute('style')).toBe('fill: red;');
    expect(icon.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(icon.querySelector('g')?.getAttribute('transform')).toBe('rotate(45)');
  });

  const shapes = (count: number) => '<rect width="1" height="1"/>'.repeat(count);
  it.each([
    // The icon's body, and how many of its uses stay.
    ['a shape used a few times', '<path id="p" d="M0 0"/>' + '<use href="#p"/>'.repeat(3), 3],
    // 100 shapes and their group are 101 elements a use: 19 of them fit in 2,000.
    [
      'a group used past the budget',
      `<g id="g">${shapes(100)}</g>` + '<use href="#g"/>'.repeat(50),
      19,
    ],
    [
      'uses by either reference form',
      `<g id="g">${shapes(999)}</g><use xlink:href="#g"/><use href="#g"/><use href="#g"/>`,
      2,
    ],
    ['a use of a use', '<path id="p" d="M0 0"/><use id="u" href="#p"/><use href="#u"/>', 1],
    ['a use inside what it uses', '<g id="g"><path d="M0 0"/><use href="#g"/></g>', 0],
    ['a use of a missing shape', '<use href="#none"/>', 1],
  ])('keeps the uses of %s within the budget', (_, body, kept) => {
    const icon = parsed(
      `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">${body}</svg>`,
    );
    expect(icon.querySelectorAll('use')).toHaveLength(kept);
  });

  it.each(['', '<p>not a drawing</p>', 'plain text', '<img src=x onerror="alert(1)">'])(
    'gives nothing for %j',
    (markup) => {
      expect(sanitizeIcon(markup)).toBe('');
    },
  );
});
