import { useEffect, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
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

const unloaded: EditedSetting = { value: '', saved: '', saving: false };

/** The development home directory and the platform address, their loading and saving. */
export function useSettingsFields() {
  const connection = useBackend();
  const [loading, setLoading] = useState(true);
  const [devHome, setDevHome] = useState<EditedSetting>(unloaded);
  const [server, setServer] = useState<EditedSetting>(unloaded);
  const [serverChanged, setServerChanged] = useState(false);
  const [banner, showBanner] = useTransientValue<Banner>();

  useEffect(() => {
    Promise.all([
      invokeOn(connection, 'GetDevHomeDir'),
      invokeOn(connection, 'GetAuthServiceURL'),
    ]).then(
      ([directory, address]) => {
        setDevHome({ value: directory, saved: directory, saving: false });
        setServer({ value: address, saved: address, saving: false });
        setLoading(false);
      },
      (reason: unknown) => {
        console.error('Failed to load settings:', errorMessage(reason));
        setLoading(false);
      },
    );
  }, [connection]);

  const browseDevHome = async () => {
    try {
      const chosen = await invokeOn(connection, 'BrowseForDirectory');
      if (chosen !== '') setDevHome((field) => ({ ...field, value: chosen }));
    } catch (reason) {
      console.error('Failed to browse:', errorMessage(reason));
    }
  };

  const saveDevHome = async () => {
    const { value } = devHome;
    setDevHome((field) => ({ ...field, saving: true }));
    showBanner(null);
    try {
      await invokeOn(connection, 'SetDevHomeDir', value);
      setDevHome((field) => ({ ...field, saved: value, saving: false }));
      showBanner({ type: 'success', text: 'Settings saved.' }, 3000);
    } catch (reason) {
      setDevHome((field) => ({ ...field, saving: false }));
      showBanner({ type: 'error', text: `Failed to save: ${errorMessage(reason)}` });
    }
  };

  const saveServer = async () => {
    const { value } = server;
    setServer((field) => ({ ...field, saving: true }));
    showBanner(null);
    try {
      await invokeOn(connection, 'SetAuthServiceURL', value);
      setServer((field) => ({ ...field, saved: value, saving: false }));
      // The sign-in belongs to the old address until the user signs in again.
      setServerChanged(true);
    } catch (reason) {
      setServer((field) => ({ ...field, saving: false }));
      showBanner({ type: 'error', text: `Failed to save server URL: ${errorMessage(reason)}` });
    }
  };

  return {
    loading,
    banner,
    devHome,
    editDevHome: (value: string) => setDevHome((field) => ({ ...field, value })),
    browseDevHome,
    saveDevHome,
    server,
    editServer: (value: string) => setServer((field) => ({ ...field, value })),
    saveServer,
    serverChanged,
    closeServerChanged: () => setServerChanged(false),
  };
}
