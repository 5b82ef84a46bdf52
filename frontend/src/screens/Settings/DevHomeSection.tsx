import { Folder, Info } from 'lucide-react';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import { SaveRow, SettingsSection } from './SettingsParts';
import type { EditedSetting } from './useSettingsFields';

interface DevHomeSectionProps {
  field: EditedSetting;
  onEdit: (value: string) => void;
  onBrowse: () => void;
  onSave: () => void;
}

/** Where new projects are installed, followed by a note on what the directory holds. */
export function DevHomeSection({ field, onEdit, onBrowse, onSave }: DevHomeSectionProps) {
  return (
    <>
      <SettingsSection
        id="settings-dev-home"
        title="Development home directory"
        description="Templates will be installed into this directory. Each template gets its own subfolder."
      >
        <div className="flex gap-2">
          <Input
            aria-label="Development home directory"
            placeholder="/path/to/development"
            value={field.value}
            onChange={(event) => onEdit(event.target.value)}
            className="h-11 font-mono"
          />
          <Button size="lg" variant="outline" onClick={onBrowse}>
            <Folder aria-hidden="true" />
            Browse
          </Button>
        </div>
        <SaveRow changed={field.value !== field.saved} saving={field.saving} onSave={onSave} />
      </SettingsSection>
      <div className="flex gap-3 rounded-lg border border-border bg-surface-sunken p-4 text-sm text-fg-muted">
        <Info className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
        <p>
          The development home directory is where all installed templates will be stored. Make sure
          this directory exists and is writable. Templates will be cloned from their respective
          repositories into subdirectories.
        </p>
      </div>
    </>
  );
}
