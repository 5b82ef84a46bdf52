import { describe, expect, it } from 'vitest';
import { iconImageSource } from './iconImage';

/** The SVG document inside an image address, parsed as the browser's image loader would. */
function imageDocument(source: string): Document {
  const prefix = 'data:image/svg+xml;charset=utf-8,';
  expect(source.startsWith(prefix)).toBe(true);
  const text = decodeURIComponent(source.slice(prefix.length));
  return new DOMParser().parseFromString(text, 'image/svg+xml');
}

describe('iconImageSource', () => {
  it('gives a standalone SVG document in the given colour, cleaned', () => {
    const document = imageDocument(
      iconImageSource(
        '<svg viewBox="0 0 24 24" onload="alert(1)"><use xlink:href="#p"/>' +
          '<path id="p" d="M0 0h24" fill="currentColor"/><script>alert(2)</script></svg>',
        '#123456',
      ),
    );

    expect(document.querySelector('parsererror')).toBeNull();
    const root = document.documentElement;
    expect(root.namespaceURI).toBe('http://www.w3.org/2000/svg');
    expect(root.getAttribute('color')).toBe('#123456');
    expect(root.hasAttribute('onload')).toBe(false);
    expect(root.querySelector('script')).toBeNull();
    expect(root.querySelector('path')?.getAttribute('fill')).toBe('currentColor');
  });

  it.each(['', 'plain text', '<p>not a drawing</p>'])('gives nothing for %j', (markup) => {
    expect(iconImageSource(markup, '#123456')).toBe('');
  });
});
