import { RefreshCw } from 'lucide-react';
import type { ReactNode } from 'react';
import { Button } from '../../components/ui/button';
import { SectionCard } from '../../components/ui/section-card';
import { cn } from '../../lib/cn';

interface SettingsSectionProps {
  id: string;
  title: string;
  description: string;
  /** At the right of the title. */
  action?: ReactNode;
  children: ReactNode;
}

/** One section card: a titled region with a line that says what it is for. */
export function SettingsSection({
  id,
  title,
  description,
  action,
  children,
}: SettingsSectionProps) {
  return (
    <SectionCard aria-labelledby={id} className="flex flex-col gap-4">
      <div>
        <div className="flex items-center justify-between gap-3">
          <h2 id={id} className="text-base font-semibold">
            {title}
          </h2>
          {action}
        </div>
        <p className="mt-1 text-sm text-fg-muted">{description}</p>
      </div>
      {children}
    </SectionCard>
  );
}

export function RefreshButton({ loading, onClick }: { loading: boolean; onClick: () => void }) {
  return (
    <Button size="sm" variant="outline" disabled={loading} onClick={onClick}>
      <RefreshCw className={cn('size-3.5', loading && 'animate-spin')} aria-hidden="true" />
      {loading ? 'Loading…' : 'Refresh'}
    </Button>
  );
}

interface SaveRowProps {
  changed: boolean;
  saving: boolean;
  onSave: () => void;
}

/** The unsaved-changes line and the save button of an edited setting. */
export function SaveRow({ changed, saving, onSave }: SaveRowProps) {
  return (
    <div className="flex items-center justify-between gap-3">
      <p className="text-xs text-warn">{changed ? 'You have unsaved changes.' : null}</p>
      <Button disabled={!changed || saving} onClick={onSave}>
        {saving ? 'Saving…' : 'Save changes'}
      </Button>
    </div>
  );
}
