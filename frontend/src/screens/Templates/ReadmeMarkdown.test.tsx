import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ReadmeBoundary } from './ReadmeBoundary';
import { answerReadmeRequest, type ReadmeAnswer, type ReadmeRequest } from './readmeProtocol';

/**
 * A readme worker on this thread: it answers with the real worker's handler, and what passes
 * between it and the page is copied as messages between threads are. Answers come on their own
 * unless `holding`; then the test gives them with `answer` or fails the worker with `fail`.
 */
class ThreadWorker {
  static started: ThreadWorker[] = [];
  static holding = false;
  onmessage: ((event: MessageEvent<ReadmeAnswer>) => void) | null = null;
  onerror: ((event: ErrorEvent) => void) | null = null;
  onmessageerror: (() => void) | null = null;
  requests: ReadmeRequest[] = [];
  terminated = false;

  constructor() {
    ThreadWorker.started.push(this);
  }

  postMessage(request: ReadmeRequest) {
    const received = structuredClone(request);
    this.requests.push(received);
    if (!ThreadWorker.holding) setTimeout(() => this.answer(received));
  }

  answer(request: ReadmeRequest, answer: ReadmeAnswer = answerReadmeRequest(request)) {
    this.onmessage?.(new MessageEvent('message', { data: structuredClone(answer) }));
  }

  fail(message: string) {
    this.onerror?.(new ErrorEvent('error', { message }));
  }

  terminate() {
    this.terminated = true;
  }
}

beforeEach(() => {
  // A fresh page each time: no worker started yet and no readme parsed.
  vi.resetModules();
  ThreadWorker.started = [];
  ThreadWorker.holding = false;
  vi.stubGlobal('Worker', ThreadWorker);
});
afterEach(() => vi.unstubAllGlobals());

const loading = 'Loading readme…';

/** Renders a readme in its card's boundary, without waiting for it. */
async function startReadme(markdown: string) {
  const { default: ReadmeMarkdown } = await import('./ReadmeMarkdown');
  return render(
    <ReadmeBoundary>
      <ReadmeMarkdown markdown={markdown} />
    </ReadmeBoundary>,
  );
}

/** Runs what the worker does, and lets the page take in its answers. */
async function fromWorker(action: () => void) {
  await act(async () => {
    action();
    await Promise.resolve();
  });
}

/** Renders a readme and waits until it is drawn. */
async function renderReadme(markdown: string) {
  const { container } = await startReadme(markdown);
  await waitFor(() => expect(container.textContent).not.toContain(loading));
  return container;
}

describe('ReadmeMarkdown', () => {
  it('shows raw HTML as text and never as elements', async () => {
    const readme = await renderReadme(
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
  ])('keeps the address of %s and opens it outside the app', async (markdown, href) => {
    const link = (await renderReadme(markdown)).querySelector('a');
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
  ])('drops the address of %s', async (markdown) => {
    const anchor = (await renderReadme(markdown)).querySelector('a');
    expect(anchor).not.toBeNull();
    expect(anchor?.hasAttribute('href')).toBe(false);
    expect(anchor?.hasAttribute('target')).toBe(false);
  });

  it('drops an image address outside the allowed schemes and links images on other sites', async () => {
    const readme = await renderReadme(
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

  it('renders the common extensions, and code with a language as a block', async () => {
    const readme = await renderReadme(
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
  it('shows a readme over 256 KiB as too large instead of rendering it', async () => {
    const readme = await renderReadme('# Big\n\n' + 'x'.repeat(256 * 1024));
    expect(readme.querySelector('h1')).toBeNull();
    expect(readme.textContent).toBe('This readme is too large to show here');
    // Multi-byte characters count as the bytes they take.
    expect((await renderReadme('é'.repeat(130 * 1024))).textContent).toBe(
      'This readme is too large to show here',
    );
    // Neither was sent to be parsed.
    expect(ThreadWorker.started.flatMap((worker) => worker.requests)).toEqual([]);
  });

  it.each([
    // 450 levels of indentation still fit in 256 KiB.
    ['indented items', Array.from({ length: 450 }, (_, i) => '  '.repeat(i) + '- item').join('\n')],
    ['markers on one line', '- '.repeat(5000) + 'item'],
    ['quotes', '>'.repeat(5000) + ' item'],
  ])('renders %s nested thousands deep as at most 32 levels', async (_, markdown) => {
    const readme = await renderReadme(markdown);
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

  it('shows emphasis markers as typed when a readme has thousands of them', async () => {
    const few = await renderReadme('*a* _b_ ~~c~~');
    expect(few.querySelectorAll('em, del')).toHaveLength(3);
    const many = await renderReadme('*a _b '.repeat(3000) + '\n\n*c*');
    expect(many.querySelector('em, strong, del')).toBeNull();
    expect(many.textContent).toContain('*a _b *a _b');
  });
});

describe('ReadmeMarkdown long texts', () => {
  const words = 'word '.repeat(2500).trim();
  const lines = Array.from({ length: 900 }, (_, i) => `line ${i} of the code`).join('\n');
  const unbroken = 'x'.repeat(9000);

  it.each([
    // The text, the readme it is in, where it is drawn, and what a piece may end with.
    ['words', words, words, 'p', / $/],
    ['code lines', lines + '\n', '```sh\n' + lines + '\n```', 'pre code', /\n$/],
    ['one unbroken word', unbroken, unbroken, 'p', /x$/],
  ])(
    'draws %s beyond 4,000 characters in pieces that give the text back whole',
    async (_, text, markdown, selector, pieceEnd) => {
      const readme = await renderReadme(markdown);
      const holder = readme.querySelector(selector)!;
      const pieces = [...holder.querySelectorAll('.readme-piece')].map(
        (piece) => piece.textContent,
      );
      expect(pieces.length).toBeGreaterThan(1);
      expect(pieces.join('')).toBe(text);
      expect(holder.textContent).toBe(text);
      for (const piece of pieces) expect(piece.length).toBeLessThanOrEqual(4000);
      for (const piece of pieces.slice(0, -1)) expect(piece).toMatch(pieceEnd);
    },
  );

  it('leaves texts up to 4,000 characters whole', async () => {
    const readme = await renderReadme('a'.repeat(4000) + '\n\n' + 'b '.repeat(1999));
    expect(readme.querySelector('.readme-piece')).toBeNull();
    expect(readme.querySelectorAll('p')).toHaveLength(2);
  });
});

describe('ReadmeMarkdown parsing in a worker', () => {
  const failed = 'This readme could not be shown';

  it('shows "Loading readme…" until the answer comes, and each answer in its own readme', async () => {
    ThreadWorker.holding = true;
    const first = await startReadme('# First');
    const second = await startReadme('# Second');
    expect(first.container.textContent).toBe(loading);
    expect(second.container.textContent).toBe(loading);
    // One worker serves both; its answers may come back in any order.
    expect(ThreadWorker.started).toHaveLength(1);
    const [worker] = ThreadWorker.started;
    const [firstRequest, secondRequest] = worker.requests;
    await fromWorker(() => worker.answer(secondRequest));
    expect(second.container.querySelector('h1')?.textContent).toBe('Second');
    expect(first.container.textContent).toBe(loading);
    await fromWorker(() => worker.answer(firstRequest));
    expect(first.container.querySelector('h1')?.textContent).toBe('First');
  });

  it('shows a readme at once, without asking again, when its card comes back', async () => {
    const shown = await renderReadme('# Again\n\nThe same text.');
    shown.remove();
    const { container } = await startReadme('# Again\n\nThe same text.');
    expect(container.querySelector('h1')?.textContent).toBe('Again');
    expect(ThreadWorker.started[0].requests).toHaveLength(1);
  });

  it('answers a readme that fails to parse with the reason, for that readme only', () => {
    // A parse that throws (here on a text that is not one) is an answer, not a failed worker.
    const answer = answerReadmeRequest({ id: 7, markdown: null as unknown as string });
    expect(answer.id).toBe(7);
    expect('error' in answer && answer.error).toMatch(/^TypeError/);
  });

  it.each([
    ['answers that the readme could not be parsed', false],
    ['fails as a whole', true],
  ])('says so in the card when the worker %s', async (_, workerFails) => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    ThreadWorker.holding = true;
    const broken = await startReadme('# Broken');
    const [worker] = ThreadWorker.started;
    await fromWorker(() =>
      workerFails
        ? worker.fail('out of memory')
        : worker.answer(worker.requests[0], { id: worker.requests[0].id, error: 'RangeError' }),
    );
    await waitFor(() => expect(broken.container.textContent).toBe(failed));
    quiet.mockRestore();

    // The next readme is parsed as usual, by a new worker when the old one failed.
    ThreadWorker.holding = false;
    const next = await renderReadme('# Next');
    expect(next.querySelector('h1')?.textContent).toBe('Next');
    expect(worker.terminated).toBe(workerFails);
    expect(ThreadWorker.started).toHaveLength(workerFails ? 2 : 1);
  });

  it('parses on the page, within the same bounds, when no worker can start', async () => {
    vi.stubGlobal(
      'Worker',
      class {
        constructor() {
          throw new DOMException('Workers are not allowed here', 'SecurityError');
        }
      },
    );
    const deep = await renderReadme('- '.repeat(5000) + 'item');
    expect(deep.querySelectorAll('ul').length).toBeGreaterThan(1);
    expect(deep.querySelectorAll('ul').length).toBeLessThanOrEqual(33);
    const emphasis = await renderReadme('*a _b '.repeat(3000));
    expect(emphasis.querySelector('em')).toBeNull();
    expect(screen.queryByText(failed)).toBeNull();
  });
});
