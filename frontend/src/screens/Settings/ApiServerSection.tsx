import { Button } from '../../components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../components/ui/dialog';
import { Input } from '../../components/ui/input';
import { SaveRow, SettingsSection } from './SettingsParts';
import type { EditedSetting } from './useSettingsFields';

const serverFieldId = 'settings-api-server-field';

interface ApiServerSectionProps {
  field: EditedSetting;
  placeholder: string;
  onEdit: (value: string) => void;
  onSave: () => void;
}

/** The address of the platform service. */
export function ApiServerSection({ field, placeholder, onEdit, onSave }: ApiServerSectionProps) {
  return (
    <SettingsSection
      id="settings-api-server"
      title="API server"
      description="The Morvek API server used for authentication and token management."
    >
      <Input
        id={serverFieldId}
        aria-label="API server"
        placeholder={placeholder}
        value={field.value}
        onChange={(event) => onEdit(event.target.value)}
        className="h-11 font-mono"
      />
      <SaveRow changed={field.value !== field.saved} saving={field.saving} onSave={onSave} />
    </SettingsSection>
  );
}

interface ServerChangedDialogProps {
  onLater: () => void;
  onSignOut: () => void;
}

/** A new address takes effect at the next sign-in; offers to sign out now. */
export function ServerChangedDialog({ onLater, onSignOut }: ServerChangedDialogProps) {
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onLater();
      }}
    >
      {/* Saving disabled the save button that opened this: focus goes back to the address. */}
      <DialogContent returnFocus={() => document.getElementById(serverFieldId)}>
        <DialogHeader>
          <DialogTitle>Server changed</DialogTitle>
          <DialogDescription>
            You need to sign in again for this change to take effect. Would you like to sign out
            now?
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onLater}>
            Later
          </Button>
          <Button onClick={onSignOut}>Sign out now</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
