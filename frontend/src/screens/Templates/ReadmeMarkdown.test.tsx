import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import ReadmeMarkdown from './ReadmeMarkdown';

function renderReadme(markdown: string) {
  return render(<ReadmeMarkdown markdown={markdown} />).container;
}

describe('ReadmeMarkdown', () => {
  it('shows raw HTML as text and never as elements', () => {
    const readme = renderReadme(
      'Hello <b>bold</b> <img src=x onerror="alert(1)">\n\n<script>alert(2)</script>',
    );
    expect(readme.querySelector('b, img, script')).toBeNull();
    expect(readme.textContent).toContain('Hello <b>bold</b> <img src=x onerror="alert(1)">');
    expect(readme.textContent).toContain('<script>alert(2)</script>');
  });

  it.each([
    ['[docs](https://docs.example.test/start)', 'https://docs.example.test/start'],
    ['<https://example.test>', 'https://example.test'],
    ['www.example.test', 'http://www.example.test'],
    ['[mail](mailto:team@example.test)', 'mailto:team@example.test'],
    ['[chat](ircs://irc.example.test/room)', 'ircs://irc.example.test/room'],
    ['[guide](docs/guide.md)', 'docs/guide.md'],
  ])('keeps the address of %s and opens it outside the app', (markdown, href) => {
    const link = renderReadme(markdown).querySelector('a');
    expect(link?.getAttribute('href')).toBe(href);
    // A clicked link that opens a new window is what the desktop window sends to the system
    // browser; the app's own page never navigates away.
    expect(link?.getAttribute('target')).toBe('_blank');
    expect(link?.getAttribute('rel')).toBe('noreferrer');
  });

  it.each([
    '[click](javascript:alert(1))',
    '[data](data:text/html,<p>x</p>)',
    '[file](file:///etc/passwd)',
    '[vb](vbscript:msgbox)',
  ])('drops the address of %s', (markdown) => {
    const anchor = renderReadme(markdown).querySelector('a');
    expect(anchor).not.toBeNull();
    expect(anchor?.hasAttribute('href')).toBe(false);
    expect(anchor?.hasAttribute('target')).toBe(false);
  });

  it('drops an image address outside the allowed schemes and links images on other sites', () => {
    const readme = renderReadme(
      '![a](data:image/svg+xml,<svg/>) ![b](https://example.test/b.png) ![c](docs/c.png)',
    );
    const [dropped, local] = readme.querySelectorAll('img');
    expect(dropped.hasAttribute('src')).toBe(false);
    expect(local.getAttribute('src')).toBe('docs/c.png');
    // The page never fetches from another site: the image becomes a link to it.
    const remote = readme.querySelector('a');
    expect(remote?.textContent).toBe('b');
    expect(remote?.getAttribute('href')).toBe('https://example.test/b.png');
    expect(remote?.getAttribute('target')).toBe('_blank');
  });

  it('renders the common extensions, and code with a language as a block', () => {
    const readme = renderReadme(
      [
        '## Setup',
        '',
        '| a | b |',
        '|---|---|',
        '| 1 | 2 |',
        '',
        '~~old~~ and `npm i`',
        '',
        '- [x] done',
        '',
        'Note[^1]',
        '',
        '[^1]: A footnote.',
        '',
        '```sh',
        'npm run dev',
        '```',
      ].join('\n'),
    );
    expect(readme.querySelector('table td')?.textContent).toBe('1');
    expect(readme.querySelector('del')?.textContent).toBe('old');
    expect(readme.querySelector('input[type="checkbox"]')).toHaveProperty('checked', true);
    expect(readme.querySelector('[data-footnotes]')?.textContent).toContain('A footnote.');
    const [inline, block] = readme.querySelectorAll('code');
    expect(inline.textContent).toBe('npm i');
    expect(inline.className).toContain('text-brand');
    expect(block.className).toContain('language-sh');
    expect(block.className).toContain('whitespace-pre');
  });
});

describe('ReadmeMarkdown bounds', () => {
  it('shows a readme over 256 KiB as too large instead of rendering it', () => {
    const readme = renderReadme('# Big\n\n' + 'x'.repeat(256 * 1024));
    expect(readme.querySelector('h1')).toBeNull();
    expect(readme.textContent).toBe('This readme is too large to show here');
    // Multi-byte characters count as the bytes they take.
    expect(renderReadme('é'.repeat(130 * 1024)).textContent).toBe(
      'This readme is too large to show here',
    );
  });

  it.each([
    // 450 levels of indentation still fit in 256 KiB.
    ['indented items', Array.from({ length: 450 }, (_, i) => '  '.repeat(i) + '- item').join('\n')],
    ['markers on one line', '- '.repeat(5000) + 'item'],
    ['quotes', '>'.repeat(5000) + ' item'],
  ])('renders %s nested thousands deep as at most 32 levels', (_, markdown) => {
    const readme = renderReadme(markdown);
    const depth = (selector: string) => {
      let deepest = 0;
      for (const element of readme.querySelectorAll(selector)) {
        let levels = 0;
        for (
          let at: Element | null = element;
          at;
          at = at.parentElement?.closest(selector) ?? null
        ) {
          levels++;
        }
        deepest = Math.max(deepest, levels);
      }
      return deepest;
    };
    expect(depth('ul, blockquote')).toBeGreaterThan(1);
    expect(depth('ul, blockquote')).toBeLessThanOrEqual(33);
    expect(readme.textContent).toContain('item');
  });

  it('shows emphasis markers as typed when a readme has thousands of them', () => {
    const few = renderReadme('*a* _b_ ~~c~~');
    expect(few.querySelectorAll('em, del')).toHaveLength(3);
    const many = renderReadme('*a _b '.repeat(3000) + '\n\n*c*');
    expect(many.querySelector('em, strong, del')).toBeNull();
    expect(many.textContent).toContain('*a _b *a _b');
  });
});
