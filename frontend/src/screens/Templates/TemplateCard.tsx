import { ChevronRight, Zap } from 'lucide-react';
import { lazy, Suspense, useEffect, useId, useState } from 'react';
import { Button } from '../../components/ui/button';
import { useBackend } from '../../hooks/useBackend';
import { cn } from '../../lib/cn';
import { invokeOn } from '../../operations';
import type { Template } from '../../records';
import { isAdvanced } from './filterTemplates';
import { ReadmeBoundary } from './ReadmeBoundary';
import { ReadmeLoading } from './ReadmeLoading';
import { TemplateIcon } from './TemplateIcon';

// The Markdown renderer is the gallery's largest piece; it loads when a readme is first opened.
const ReadmeMarkdown = lazy(() => import('./ReadmeMarkdown'));

/**
 * Asks the back-end once for a text the template came without (its icon or readme); a
 * non-empty answer replaces it. A failure leaves it missing.
 */
function useTemplateText(
  template: Template,
  known: string,
  operation: 'GetTemplateIcon' | 'GetTemplateReadme',
): string {
  const connection = useBackend();
  const [fetched, setFetched] = useState('');
  const { id } = template;

  useEffect(() => {
    if (known !== '' || !id) return;
    let current = true;
    invokeOn(connection, operation, id).then(
      (text) => {
        if (current && text) setFetched(text);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [connection, operation, id, known]);

  return known !== '' ? known : fetched;
}

interface TemplateCardProps {
  template: Template;
  /** The name's heading: one level below the heading of what holds the grid. */
  heading: 'h2' | 'h3';
  onInstall: (template: Template) => void;
}

/** One template: icon, name, description, its readme on demand, and "Start building". */
export function TemplateCard({ template, heading: Heading, onInstall }: TemplateCardProps) {
  const icon = useTemplateText(template, template.iconSvg, 'GetTemplateIcon');
  const readme = useTemplateText(template, template.readmeMarkdown, 'GetTemplateReadme');
  const [expanded, setExpanded] = useState(false);
  // The readme is rendered from its first opening on, so that closing can still animate.
  const [readmeShown, setReadmeShown] = useState(false);
  const panelId = useId();

  const toggleDetails = () => {
    setExpanded(!expanded);
    setReadmeShown(true);
  };

  return (
    <article
      aria-label={template.name}
      // min-w-0: a grid item otherwise grows to its longest word and runs into its neighbour.
      className="flex min-w-0 flex-col gap-3 rounded-xl border border-border bg-surface p-5 transition-colors duration-(--duration-fast) hover:border-border-strong"
    >
      <TemplateIcon markup={icon} />
      <Heading className="flex items-center gap-2 font-semibold">
        <span className="min-w-0 wrap-anywhere">{template.name}</span>
        {isAdvanced(template) && (
          <span className="rounded-sm bg-brand-soft px-1.5 py-0.5 text-[10px] font-semibold tracking-wide text-brand uppercase">
            Advanced
          </span>
        )}
      </Heading>
      <p className="flex-1 text-sm wrap-anywhere text-fg-muted">{template.description}</p>

      {readme !== '' && (
        <div>
          <button
            type="button"
            aria-expanded={expanded}
            aria-controls={panelId}
            onClick={toggleDetails}
            className="flex items-center gap-1 rounded text-xs font-medium text-fg-muted outline-none hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
          >
            <ChevronRight
              aria-hidden="true"
              className={cn('size-3.5 transition-transform duration-300', expanded && 'rotate-90')}
            />
            {expanded ? 'Hide details' : 'Show details'}
          </button>
          <div
            id={panelId}
            inert={!expanded}
            className={cn(
              'overflow-hidden transition-[max-height,opacity] duration-300',
              expanded ? 'mt-2 max-h-[400px] opacity-100' : 'max-h-0 opacity-0',
            )}
          >
            <div className="readme-content max-h-[380px] overflow-y-auto rounded-lg border border-border bg-surface-sunken p-3">
              {readmeShown && (
                <ReadmeBoundary>
                  <Suspense fallback={<ReadmeLoading />}>
                    <ReadmeMarkdown markdown={readme} />
                  </Suspense>
                </ReadmeBoundary>
              )}
            </div>
          </div>
        </div>
      )}

      <p
        className="truncate font-mono text-xs text-fg-subtle"
        title={`${template.repoUrl} → ${template.templatePath}`}
      >
        {template.templatePath}
      </p>
      <Button variant="outline" className="w-full" onClick={() => onInstall(template)}>
        <Zap aria-hidden="true" />
        Start building
      </Button>
    </article>
  );
}
