import { useAuthContext } from '../../auth/useAuthContext';
import { Placeholder } from '../../components/ui/placeholder';
import { cn } from '../../lib/cn';
import { DEFAULT_PLATFORM_ADDRESS } from '../../platformAddress';
import { ApiServerSection, ServerChangedDialog } from './ApiServerSection';
import { ApiTokensSection } from './ApiTokensSection';
import { DevHomeSection } from './DevHomeSection';
import { ProcessesSection } from './ProcessesSection';
import { useApiTokens } from './useApiTokens';
import { useBackgroundProcesses } from './useBackgroundProcesses';
import { useSettingsFields } from './useSettingsFields';

const column = 'mx-auto flex max-w-[48rem] flex-col gap-6 p-8';

/** API tokens, the development home directory, the platform address and background processes. */
export function SettingsView() {
  const { logout } = useAuthContext();
  // All three load at once, while the placeholders show.
  const settings = useSettingsFields();
  const tokens = useApiTokens();
  const processes = useBackgroundProcesses();

  if (settings.loading) {
    return (
      <div role="status" aria-busy="true" aria-label="Loading settings" className={column}>
        <div className="flex flex-col gap-2">
          <Placeholder className="h-8 w-40" />
          <Placeholder className="h-4 w-80 max-w-full" />
        </div>
        <Placeholder className="h-48 rounded-xl" />
        <Placeholder className="h-40 rounded-xl" />
        <Placeholder className="h-40 rounded-xl" />
      </div>
    );
  }

  const { banner } = settings;
  return (
    <div className={column}>
      <header>
        <h1 className="text-2xl font-semibold tracking-tight">Settings</h1>
        <p className="mt-1 text-sm text-fg-muted">Configure your Morvek development environment.</p>
      </header>
      {banner !== null && (
        <p
          role={banner.type === 'error' ? 'alert' : 'status'}
          className={cn(
            'rounded-lg border p-3 text-sm',
            banner.type === 'success'
              ? 'border-border-brand bg-brand-soft'
              : 'border-danger/50 bg-danger-soft',
          )}
        >
          {banner.text}
        </p>
      )}
      <ApiTokensSection tokens={tokens} />
      <DevHomeSection
        field={settings.devHome}
        onEdit={settings.editDevHome}
        onBrowse={() => void settings.browseDevHome()}
        onSave={() => void settings.saveDevHome()}
      />
      <ApiServerSection
        field={settings.server}
        placeholder={DEFAULT_PLATFORM_ADDRESS}
        onEdit={settings.editServer}
        onSave={() => void settings.saveServer()}
      />
      <ProcessesSection processes={processes} />
      {settings.serverChanged && (
        <ServerChangedDialog
          onLater={settings.closeServerChanged}
          onSignOut={() => {
            settings.closeServerChanged();
            void logout();
          }}
        />
      )}
    </div>
  );
}
