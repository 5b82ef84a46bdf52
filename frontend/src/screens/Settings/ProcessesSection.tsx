import { Button } from '../../components/ui/button';
import { groupProcesses, type ProcessGroup } from './groupProcesses';
import { RefreshButton, SettingsSection } from './SettingsParts';
import type { useBackgroundProcesses } from './useBackgroundProcesses';

type BackgroundProcesses = ReturnType<typeof useBackgroundProcesses>;

/** The processes the application started, by project, with ways to stop them. */
export function ProcessesSection({ processes }: { processes: BackgroundProcesses }) {
  const groups = groupProcesses(processes.processes);
  return (
    <SettingsSection
      id="settings-processes"
      title="Background processes"
      description="Dev servers and background processes started by Morvek during this session."
      action={<RefreshButton loading={processes.loading} onClick={processes.refresh} />}
    >
      {processes.message !== null && (
        <p
          role="status"
          className="rounded-lg border border-border-brand bg-brand-soft p-3 text-sm"
        >
          {processes.message}
        </p>
      )}
      {groups.length === 0 ? (
        <p className="py-4 text-center text-sm text-fg-muted">No running processes</p>
      ) : (
        <>
          {groups.map((group) => (
            <ProcessGroupBlock key={group.key} group={group} processes={processes} />
          ))}
          <Button
            variant="outline"
            className="w-full border-danger/50 text-danger hover:bg-danger-soft"
            disabled={processes.stoppingAll}
            onClick={() => void processes.stopAll()}
          >
            {processes.stoppingAll ? 'Stopping all…' : 'Stop all processes'}
          </Button>
        </>
      )}
    </SettingsSection>
  );
}

function ProcessGroupBlock({
  group,
  processes,
}: {
  group: ProcessGroup;
  processes: BackgroundProcesses;
}) {
  const stopping = processes.stoppingKey === group.key;
  return (
    <div role="group" aria-label={group.key} className="rounded-lg border border-border">
      <div className="flex items-center gap-3 border-b border-border px-3 py-2">
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-medium">{group.name}</p>
          <p className="truncate font-mono text-xs text-fg-muted">{group.key}</p>
        </div>
        <Button
          size="sm"
          variant="outline"
          className="border-danger/50 text-danger hover:bg-danger-soft"
          disabled={stopping || processes.stoppingAll}
          onClick={() => void processes.stopProject(group.key)}
        >
          {stopping ? 'Stopping…' : 'Stop'}
        </Button>
      </div>
      <ul>
        {group.processes.map((process) => (
          <li key={process.pid} className="flex items-center gap-2 px-3 py-2 text-sm">
            <span className="size-1.5 shrink-0 rounded-full bg-brand" aria-hidden="true" />
            <span className="min-w-0 truncate">{process.stepName}</span>
            {process.port && (
              <span className="rounded-full bg-surface-sunken px-2 py-0.5 font-mono text-xs">
                {`:${process.port}`}
              </span>
            )}
            <span className="ml-auto shrink-0 text-xs text-fg-subtle">
              {`PID ${process.pid} · started ${process.startedAt}`}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
