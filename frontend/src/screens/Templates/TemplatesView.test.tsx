import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendContext } from '../../hooks/useBackend';
import type { Template } from '../../records';
import { deferred, fakeBackend, type Answers } from '../../test/fakeBackend';
import TemplateGalleryDialog from './TemplateGalleryDialog';
import TemplatesView from './TemplatesView';

let nextId = 1;
function template(name: string, patch: Partial<Template> = {}): Template {
  const id = nextId++;
  return {
    id,
    slug: name.toLowerCase().replace(/\W+/g, '-'),
    name,
    iconSvg: '<svg><circle r="1"/></svg>',
    iconUrl: '',
    description: `${name} starter`,
    readmeMarkdown: '',
    readmeUrl: '',
    repoUrl: 'https://git.example.test/templates',
    bootstrapUrl: '',
    coworkPromptUrl: '',
    templatePath: name.toLowerCase().replace(/\W+/g, '-'),
    category: 'web',
    createdAt: '2025-01-01T00:00:00Z',
    updatedAt: '2025-01-01T00:00:00Z',
    ...patch,
  };
}

const nextApp = template('Next.js App', { description: 'A React site' });
const restApi = template('Python Service', { description: 'A REST Api with FastAPI' });
const cluster = template('Cluster', { category: 'advanced', description: 'Kubernetes setup' });
const capitalised = template('Data Lab', { category: 'Advanced', description: 'Notebooks' });

function renderView(answers: Answers) {
  const fake = fakeBackend({
    GetTemplates: [nextApp, restApi, cluster, capitalised],
    GetSetting: '',
    ...answers,
  });
  render(
    <BackendContext value={fake.backend}>
      <TemplatesView />
    </BackendContext>,
  );
  return fake;
}

const cardNames = () =>
  screen.queryAllByRole('article').map((card) => card.getAttribute('aria-label'));
const search = (text: string) =>
  fireEvent.change(screen.getByRole('searchbox', { name: 'Search templates' }), {
    target: { value: text },
  });

afterEach(() => {
  vi.restoreAllMocks();
});

describe('TemplatesView', () => {
  it('shows placeholders until the list arrives, then the standard templates', async () => {
    const list = deferred<Template[]>();
    renderView({ GetTemplates: () => list.promise });
    expect(screen.getByRole('status', { name: 'Loading templates' })).toBeTruthy();

    list.resolve([nextApp, restApi, cluster, capitalised]);

    expect(await screen.findByRole('heading', { name: 'App templates' })).toBeTruthy();
    // "Advanced" with a capital A is an ordinary category.
    expect(cardNames()).toEqual(['Next.js App', 'Python Service', 'Data Lab']);
    expect(screen.getByRole('button', { name: 'Advanced (1)' })).toBeTruthy();
  });

  it('searches names and descriptions in any case, advanced ones behind the toggle', async () => {
    renderView({});
    await screen.findByRole('heading', { name: 'App templates' });

    search('API');
    expect(cardNames()).toEqual(['Python Service']);

    search('kubernetes');
    expect(cardNames()).toEqual([]);
    expect(screen.queryByText(/No templates/)).toBeNull();
    const toggle = screen.getByRole('button', { name: 'Advanced (1)' });
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect(cardNames()).toEqual(['Cluster']);
    expect(within(screen.getByRole('article')).getByText('Advanced')).toBeTruthy();

    search('nothing like it');
    expect(screen.getByText('No templates match your search.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Advanced/ })).toBeNull();
  });

  it.each([
    ['an empty list', () => [], 0],
    [
      'a failure',
      () => {
        throw new Error('no such table: templates');
      },
      1,
    ],
  ])('tells the user when the templates cannot be had (%s)', async (_name, answer, logged) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderView({ GetTemplates: answer });

    expect(
      await screen.findByText(
        'Could not load templates. Check your internet connection and restart the app.',
      ),
    ).toBeTruthy();
    search('x');
    expect(screen.queryByText('No templates match your search.')).toBeNull();
    expect(log.mock.calls).toEqual(
      Array(logged).fill(['Failed to load templates:', 'no such table: templates']),
    );
  });

  it('loads a missing icon and readme once, cleaned, and renders the readme on demand', async () => {
    const bare = template('Bare', { iconSvg: '', readmeMarkdown: '' });
    const complete = template('Complete', { readmeMarkdown: 'Read me.' });
    const fake = renderView({
      GetTemplates: [bare, complete],
      GetTemplateIcon: '<svg onload="alert(1)"><script>alert(2)</script><path d="M0 0"/></svg>',
      GetTemplateReadme:
        '## Start\n\nRun <b>it</b>. [Bad](javascript:alert(1)) [Docs](https://d.test)',
    });
    const card = await screen.findByRole('article', { name: 'Bare' });
    const details = await within(card).findByRole('button', { name: 'Show details' });

    expect(fake.callsOf('GetTemplateIcon').map((c) => c.args)).toEqual([[bare.id]]);
    expect(fake.callsOf('GetTemplateReadme').map((c) => c.args)).toEqual([[bare.id]]);
    // The icon is an image of the cleaned drawing, never markup in the page.
    expect(card.querySelector('svg:not(.lucide)')).toBeNull();
    await waitFor(() => expect(card.querySelector('img')).not.toBeNull());
    const source = card.querySelector('img')?.getAttribute('src') ?? '';
    const drawing = decodeURIComponent(source.replace(/^data:image\/svg\+xml;charset=utf-8,/, ''));
    expect(drawing).toContain('<path d="M0 0"');
    expect(drawing).not.toContain('onload');
    expect(drawing).not.toContain('script');
    expect(card.querySelector('script')).toBeNull();

    fireEvent.click(details);

    const heading = await within(card).findByRole('heading', { name: 'Start' });
    const readme = heading.closest('.readme-content')!;
    expect(readme.textContent).toContain('Run <b>it</b>.');
    expect(within(card).getByText('Bad').hasAttribute('href')).toBe(false);
    expect(within(card).getByText('Docs').getAttribute('href')).toBe('https://d.test');
    expect(within(card).getByRole('button', { name: 'Hide details' })).toBeTruthy();
  });

  it('opens the wizard for a template and comes back to the gallery when it closes', async () => {
    renderView({});
    const card = await screen.findByRole('article', { name: 'Next.js App' });
    expect(within(card).getByText('next-js-app').getAttribute('title')).toBe(
      'https://git.example.test/templates → next-js-app',
    );

    fireEvent.click(within(card).getByRole('button', { name: 'Start building' }));

    const wizard = await screen.findByRole('dialog', { name: 'Install Next.js App' });
    expect(
      within(wizard).getByRole<HTMLInputElement>('textbox', { name: 'Project name' }).value,
    ).toBe('next-js-app');
    fireEvent.keyDown(wizard, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByRole('heading', { name: 'App templates' })).toBeTruthy();
  });
});

describe('TemplateGalleryDialog', () => {
  it('closes itself when the wizard it opened closes, and on Escape', async () => {
    const fake = fakeBackend({ GetTemplates: [nextApp], GetSetting: '' });
    const onClose = vi.fn();
    render(
      <BackendContext value={fake.backend}>
        <TemplateGalleryDialog onClose={onClose} />
      </BackendContext>,
    );
    const gallery = screen.getByRole('dialog', { name: 'App templates' });
    expect(within(gallery).getByRole('status', { name: 'Loading templates' })).toBeTruthy();

    fireEvent.keyDown(gallery, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);

    const card = await within(gallery).findByRole('article', { name: 'Next.js App' });
    fireEvent.click(within(card).getByRole('button', { name: 'Start building' }));
    const wizard = await screen.findByRole('dialog', { name: 'Install Next.js App' });
    fireEvent.keyDown(wizard, { key: 'Escape' });

    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
