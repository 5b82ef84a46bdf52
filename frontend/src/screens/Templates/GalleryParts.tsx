import { Search } from 'lucide-react';
import { lazy, Suspense } from 'react';
import { Input } from '../../components/ui/input';
import { Placeholder } from '../../components/ui/placeholder';
import { cn } from '../../lib/cn';
import type { Template } from '../../records';
import { TemplateCard } from './TemplateCard';

// The wizard loads when a template is chosen.
const InstallDialog = lazy(() => import('../Install/InstallDialog'));

export function SearchField({
  value,
  onChange,
}: {
  value: string;
  onChange: (text: string) => void;
}) {
  return (
    <div className="relative">
      <Search
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-fg-subtle"
      />
      <Input
        type="search"
        aria-label="Search templates"
        placeholder="Search templates…"
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="h-11 pl-9"
      />
    </div>
  );
}

interface AdvancedToggleProps {
  count: number;
  on: boolean;
  onToggle: () => void;
}

/** Shows or hides the advanced templates; absent when none matches. */
export function AdvancedToggle({ count, on, onToggle }: AdvancedToggleProps) {
  if (count === 0) return null;
  return (
    <button
      type="button"
      aria-pressed={on}
      onClick={onToggle}
      className={cn(
        'inline-flex h-8 shrink-0 items-center gap-1 rounded-full border px-3 text-xs font-semibold',
        'transition-colors duration-(--duration-fast) outline-none focus-visible:ring-2 focus-visible:ring-ring',
        on
          ? 'border-border-brand bg-brand-soft text-brand'
          : 'border-border text-fg-muted hover:bg-surface-raised hover:text-fg',
      )}
    >
      Advanced <span className="font-normal">({count})</span>
    </button>
  );
}

interface TemplateGridProps {
  templates: readonly Template[];
  /** Replaces the grid when set. */
  emptyText: string | null;
  columns: string;
  cardHeading: 'h2' | 'h3';
  onInstall: (template: Template) => void;
}

export function TemplateGrid({
  templates,
  emptyText,
  columns,
  cardHeading,
  onInstall,
}: TemplateGridProps) {
  if (emptyText !== null) {
    return <p className="py-16 text-center text-sm text-fg-muted">{emptyText}</p>;
  }
  return (
    <div className={cn('grid gap-4', columns)}>
      {templates.map((template) => (
        <TemplateCard
          key={template.id}
          template={template}
          heading={cardHeading}
          onInstall={onInstall}
        />
      ))}
    </div>
  );
}

export function CardPlaceholders({ count, className }: { count: number; className: string }) {
  return Array.from({ length: count }, (_, index) => (
    <Placeholder key={index} className={cn('rounded-xl', className)} />
  ));
}

/** The wizard for the chosen template. */
export function InstallLauncher({
  template,
  onClose,
}: {
  template: Template;
  onClose: () => void;
}) {
  return (
    <Suspense fallback={null}>
      <InstallDialog
        key={template.id}
        templateId={template.id}
        templateName={template.name}
        defaultProjectName={template.templatePath}
        onClose={onClose}
      />
    </Suspense>
  );
}
