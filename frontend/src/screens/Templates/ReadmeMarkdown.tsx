import Markdown, {
  defaultUrlTransform,
  type Components,
  type ExtraProps,
  type Options,
} from 'react-markdown';
import remarkGfm from 'remark-gfm';
import type { Processor } from 'unified';
import { flattenDeepNesting, hasTooMuchEmphasis, isTooLarge } from './readmeBounds';
import { cn } from '../../lib/cn';

// A template's readme. Raw HTML in it is shown as text (react-markdown never interprets it), and
// a link or image keeps its address only when it is relative or uses http, https, irc, ircs,
// mailto or xmpp; anything else becomes an empty address, which is then left out. What a readme
// may cost to render is bounded (readmeBounds.ts).

/** The address rule for links and images. */
export const readmeUrl = defaultUrlTransform;

/** The element's own attributes, without the syntax tree node the renderer adds. */
function domProps<P extends ExtraProps>(props: P): Omit<P, 'node'> {
  const attributes = { ...props };
  delete attributes.node;
  return attributes;
}

const components: Components = {
  h2: (props) => (
    <h2
      {...domProps(props)}
      className={cn('mt-4 text-sm font-semibold text-fg first:mt-0', props.className)}
    />
  ),
  h3: (props) => (
    <h3
      {...domProps(props)}
      className={cn('mt-3 text-xs font-semibold text-fg first:mt-0', props.className)}
    />
  ),
  p: (props) => (
    <p
      {...domProps(props)}
      className={cn('mt-2 text-xs leading-relaxed text-fg-muted first:mt-0', props.className)}
    />
  ),
  li: (props) => (
    <li
      {...domProps(props)}
      className={cn('text-xs leading-relaxed text-fg-muted', props.className)}
    />
  ),
  ul: (props) => (
    <ul
      {...domProps(props)}
      className={cn('mt-2 list-inside list-disc first:mt-0', props.className)}
    />
  ),
  ol: (props) => (
    <ol
      {...domProps(props)}
      className={cn('mt-2 list-inside list-decimal first:mt-0', props.className)}
    />
  ),
  pre: (props) => <pre {...domProps(props)} className={cn('mt-2 first:mt-0', props.className)} />,
  strong: (props) => <strong {...domProps(props)} className="font-semibold text-fg" />,
  code: (props) =>
    // A language class marks a fenced block; everything else is inline code.
    props.className?.startsWith('language-') ? (
      // Focusable, so that a keyboard can scroll a line wider than the card.
      <code
        {...domProps(props)}
        tabIndex={0}
        className={cn(
          props.className,
          'block overflow-x-auto rounded-md bg-bg p-3 font-mono text-[11px] whitespace-pre outline-none focus-visible:ring-2 focus-visible:ring-ring',
        )}
      />
    ) : (
      <code
        {...domProps(props)}
        className="rounded bg-surface-raised px-1 font-mono text-[11px] text-brand"
      />
    ),
  // Links open in a new window: the desktop window hands clicked web links to the system
  // browser and refuses any other new window, so a link never takes the app off its own page.
  a: ({ href, ...props }) =>
    href ? (
      <a
        {...domProps(props)}
        href={href}
        target="_blank"
        rel="noreferrer"
        className="text-brand underline"
      />
    ) : (
      <a {...domProps(props)} />
    ),
  // An image on another site is never fetched by the page (a readme could track who reads
  // it): it is shown as a link to itself, which opens in the system browser.
  img: ({ src, alt, ...props }) =>
    src && /^https?:/i.test(src) ? (
      <a href={src} target="_blank" rel="noreferrer" className="text-brand underline">
        {alt || src}
      </a>
    ) : (
      <img {...domProps(props)} alt={alt} src={src || undefined} className="max-w-full" />
    ),
};

/** Parses `*`, `_` and `~` as the characters they are instead of as emphasis markers. */
function remarkWithoutEmphasis(this: Processor) {
  // The parser's extension list, which remark-parse reads; declared by remark-parse's types.
  const data = this.data() as { micromarkExtensions?: object[] };
  (data.micromarkExtensions ??= []).push({ disable: { null: ['attention', 'strikethrough'] } });
}

const plugins: Options['remarkPlugins'] = [remarkGfm];
const pluginsWithoutEmphasis: Options['remarkPlugins'] = [remarkGfm, remarkWithoutEmphasis];

export default function ReadmeMarkdown({ markdown }: { markdown: string }) {
  if (isTooLarge(markdown)) {
    return <p className="text-xs text-fg-muted">This readme is too large to show here</p>;
  }
  return (
    <Markdown
      remarkPlugins={hasTooMuchEmphasis(markdown) ? pluginsWithoutEmphasis : plugins}
      urlTransform={readmeUrl}
      components={components}
    >
      {flattenDeepNesting(markdown)}
    </Markdown>
  );
}
