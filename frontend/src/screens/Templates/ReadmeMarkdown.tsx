import type { Root } from 'hast';
import { toJsxRuntime } from 'hast-util-to-jsx-runtime';
import { useEffect, useMemo, useState, type ComponentType, type JSX, type ReactNode } from 'react';
import { Fragment, jsx, jsxs } from 'react/jsx-runtime';
import { isTooLarge } from './readmeBounds';
import { parsedReadme, parseReadmeAway } from './readmeParser';
import { ReadmeLoading } from './ReadmeLoading';
import { cn } from '../../lib/cn';

// A template's readme, parsed away from the page's main thread (readmeParser.ts) and rendered
// here. Raw HTML in it is shown as text, and a link or image keeps its address only when the
// address rule allows it (parseReadme.ts). What a readme may cost is bounded (readmeBounds.ts).

/** How a readme's elements are drawn, by tag name. */
type ReadmeComponents = {
  [Tag in keyof JSX.IntrinsicElements]?: ComponentType<JSX.IntrinsicElements[Tag]>;
};

const components: ReadmeComponents = {
  h2: (props) => (
    <h2
      {...props}
      className={cn('mt-4 text-sm font-semibold text-fg first:mt-0', props.className)}
    />
  ),
  h3: (props) => (
    <h3
      {...props}
      className={cn('mt-3 text-xs font-semibold text-fg first:mt-0', props.className)}
    />
  ),
  p: (props) => (
    <p
      {...props}
      className={cn('mt-2 text-xs leading-relaxed text-fg-muted first:mt-0', props.className)}
    />
  ),
  li: (props) => (
    <li {...props} className={cn('text-xs leading-relaxed text-fg-muted', props.className)} />
  ),
  ul: (props) => (
    <ul {...props} className={cn('mt-2 list-inside list-disc first:mt-0', props.className)} />
  ),
  ol: (props) => (
    <ol {...props} className={cn('mt-2 list-inside list-decimal first:mt-0', props.className)} />
  ),
  pre: (props) => <pre {...props} className={cn('mt-2 first:mt-0', props.className)} />,
  strong: (props) => <strong {...props} className="font-semibold text-fg" />,
  code: (props) =>
    // A language class marks a fenced block; everything else is inline code.
    props.className?.startsWith('language-') ? (
      // Focusable, so that a keyboard can scroll a line wider than the card.
      <code
        {...props}
        tabIndex={0}
        className={cn(
          props.className,
          'block overflow-x-auto rounded-md bg-bg p-3 font-mono text-[11px] whitespace-pre outline-none focus-visible:ring-2 focus-visible:ring-ring',
        )}
      />
    ) : (
      <code
        {...props}
        className="rounded bg-surface-raised px-1 font-mono text-[11px] text-brand"
      />
    ),
  // Links open in a new window: the desktop window hands clicked web links to the system
  // browser and refuses any other new window, so a link never takes the app off its own page.
  a: ({ href, ...props }) =>
    href ? (
      <a {...props} href={href} target="_blank" rel="noreferrer" className="text-brand underline" />
    ) : (
      <a {...props} />
    ),
  // An image on another site is never fetched by the page (a readme could track who reads
  // it): it is shown as a link to itself, which opens in the system browser.
  img: ({ src, alt, ...props }) =>
    src && /^https?:/i.test(src) ? (
      <a href={src} target="_blank" rel="noreferrer" className="text-brand underline">
        {alt || src}
      </a>
    ) : (
      <img {...props} alt={alt} src={src || undefined} className="max-w-full" />
    ),
};

/**
 * The parsed readme, or undefined while it is being parsed. A readme that could not be parsed
 * throws, for the card's ReadmeBoundary to say so.
 */
function useReadmeTree(markdown: string): Root | undefined {
  const known = parsedReadme(markdown);
  const [answer, setAnswer] = useState<{ markdown: string; tree?: Root; error?: Error }>();

  useEffect(() => {
    if (known) return;
    let current = true;
    parseReadmeAway(markdown).then(
      (tree) => current && setAnswer({ markdown, tree }),
      (error: Error) => current && setAnswer({ markdown, error }),
    );
    return () => {
      current = false;
    };
  }, [markdown, known]);

  if (known) return known;
  if (answer?.markdown !== markdown) return undefined;
  if (answer.error) throw answer.error;
  return answer.tree;
}

function ParsedReadme({ tree }: { tree: Root }) {
  return useMemo(
    () =>
      // The library's own element type is React's, which it cannot name itself.
      toJsxRuntime(tree, {
        Fragment,
        jsx,
        jsxs,
        components,
        ignoreInvalidStyle: true,
        passKeys: true,
      }) as ReactNode,
    [tree],
  );
}

function BoundedReadme({ markdown }: { markdown: string }) {
  const tree = useReadmeTree(markdown);
  return tree ? <ParsedReadme tree={tree} /> : <ReadmeLoading />;
}

export default function ReadmeMarkdown({ markdown }: { markdown: string }) {
  if (isTooLarge(markdown)) {
    return <p className="text-xs text-fg-muted">This readme is too large to show here</p>;
  }
  return <BoundedReadme markdown={markdown} />;
}
