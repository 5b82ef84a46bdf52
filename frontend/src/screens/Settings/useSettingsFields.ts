import { useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useOperation } from '../../hooks/useOperation';
import { useQuery } from '../../hooks/useQuery';
import { useTransientValue } from '../../hooks/useTransientValue';
import { invokeOn } from '../../operations';

/** A text setting as edited: what the field holds, what is stored, and a save under way. */
export interface EditedSetting {
  value: string;
  saved: string;
  saving: boolean;
}

export interface Banner {
  type: 'success' | 'error';
  text: string;
}

const logLoadFailure = (failure: string) => console.error('Failed to load settings:', failure);

/** One text setting: read once, edited in its field, and saved on demand. */
function useEditedSetting(
  read: 'GetDevHomeDir' | 'GetAuthServiceURL',
  write: 'SetDevHomeDir' | 'SetAuthServiceURL',
) {
  const stored = useQuery(read, [], { onFailure: logLoadFailure });
  const saving = useOperation(write);
  // What the user typed, and what was saved here; until then the stored value stands for both.
  const [edited, setEdited] = useState<string | null>(null);
  const [saved, setSaved] = useState<string | null>(null);
  const savedValue = saved ?? stored.data ?? '';
  const field: EditedSetting = {
    value: edited ?? savedValue,
    saved: savedValue,
    saving: saving.loading,
  };

  const save = async () => {
    const { value } = field;
    const outcome = await saving.run(value);
    if (outcome.ok) setSaved(value);
    return outcome;
  };

  return { field, settled: stored.settled, edit: setEdited, save };
}

/** The development home directory and the platform address, their loading and saving. */
export function useSettingsFields() {
  const connection = useBackend();
  const devHome = useEditedSetting('GetDevHomeDir', 'SetDevHomeDir');
  const server = useEditedSetting('GetAuthServiceURL', 'SetAuthServiceURL');
  const [serverChanged, setServerChanged] = useState(false);
  const [banner, showBanner] = useTransientValue<Banner>();

  const browseDevHome = async () => {
    try {
      const chosen = await invokeOn(connection, 'BrowseForDirectory');
      if (chosen !== '') devHome.edit(chosen);
    } catch (reason) {
      console.error('Failed to browse:', errorMessage(reason));
    }
  };

  const saveDevHome = async () => {
    showBanner(null);
    const outcome = await devHome.save();
    if (outcome.ok) showBanner({ type: 'success', text: 'Settings saved.' }, 3000);
    else showBanner({ type: 'error', text: `Failed to save: ${outcome.failure}` });
  };

  const saveServer = async () => {
    showBanner(null);
    const outcome = await server.save();
    // The sign-in belongs to the old address until the user signs in again.
    if (outcome.ok) setServerChanged(true);
    else showBanner({ type: 'error', text: `Failed to save server URL: ${outcome.failure}` });
  };

  return {
    loading: !(devHome.settled && server.settled),
    banner,
    devHome: devHome.field,
    editDevHome: devHome.edit,
    browseDevHome,
    saveDevHome,
    server: server.field,
    editServer: server.edit,
    saveServer,
    serverChanged,
    closeServerChanged: () => setServerChanged(false),
  };
}
