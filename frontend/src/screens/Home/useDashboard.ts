import { useCallback, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useBackendEvent } from '../../hooks/useBackendEvent';
import { useQuery } from '../../hooks/useQuery';
import { useSetting } from '../../hooks/useSetting';
import { invokeOn } from '../../operations';
import type { CodeToolInfo, ProcessInfo } from '../../records';
import { settingKeys } from '../../settingKeys';
import { shownTool } from '../RunProgress/codeTools';
import { importedProjectName } from './names';

const logLoadFailure = (failure: string) =>
  console.error('Failed to load dashboard data:', failure);

/** The address each project's development server answers on, by project folder. */
function serverUrlsByProject(processes: readonly ProcessInfo[]): Map<string, string> {
  const urls = new Map<string, string>();
  for (const process of processes) {
    if (process.url !== undefined && !urls.has(process.projectDir)) {
      urls.set(process.projectDir, process.url);
    }
  }
  return urls;
}

/**
 * The dashboard's data and actions: recent projects with their running servers' addresses, the
 * known tools and the remembered one, importing a folder and opening a project in a tool.
 * Failures only reach the console; the view keeps its last data.
 */
export function useDashboard() {
  const connection = useBackend();
  const projects = useQuery('GetRecentProjects', [], { onFailure: logLoadFailure });
  const tools = useQuery('GetCodeTools', [], { onFailure: logLoadFailure });
  const processes = useQuery('GetTrackedProcesses', [], { onFailure: logLoadFailure });
  const toolSetting = useSetting(settingKeys.lastCodeTool);
  // At most one row's tool menu is open.
  const [openMenuPath, setOpenMenuPath] = useState<string | null>(null);

  const { reload: reloadProjects } = projects;
  const { reload: reloadTools } = tools;
  const { reload: reloadProcesses } = processes;
  const { reread: rereadTool } = toolSetting;
  /** Reads everything again: another screen may have added a project or chosen a tool. */
  const load = useCallback(
    () =>
      Promise.all([reloadProjects(), reloadTools(), reloadProcesses(), rereadTool()]).then(
        () => undefined,
      ),
    [reloadProjects, reloadTools, reloadProcesses, rereadTool],
  );
  // A server that comes up while the dashboard shows (an installation's, or a tool run's).
  useBackendEvent('install:server-ready', () => void reloadProcesses());
  useBackendEvent('openwith:server-ready', () => void reloadProcesses());

  const importFolder = async () => {
    try {
      const path = await invokeOn(connection, 'BrowseForDirectory');
      if (path === '') return;
      await invokeOn(connection, 'AddRecentProject', path, importedProjectName(path));
    } catch (reason) {
      console.error('Failed to add project:', errorMessage(reason));
      return;
    }
    await load();
  };

  const openProject = (tool: CodeToolInfo, projectPath: string) => {
    setOpenMenuPath(null);
    toolSetting.choose(tool.key);
    invokeOn(connection, 'RunCodeTool', tool.key, projectPath).catch((reason: unknown) =>
      console.error('Failed to open project:', errorMessage(reason)),
    );
  };

  const setMenuOpen = useCallback((projectPath: string, open: boolean) => {
    // A closing menu must not close one that has just opened on another row.
    setOpenMenuPath((current) => (open ? projectPath : current === projectPath ? null : current));
  }, []);

  const knownTools = tools.data ?? [];
  return {
    projects: projects.data ?? [],
    serverUrls: serverUrlsByProject(processes.data ?? []),
    tools: knownTools,
    shownTool: shownTool(knownTools, toolSetting.value),
    /** The first reads are still under way; later reads keep the view as it is. */
    loading: !(projects.settled && tools.settled && toolSetting.settled),
    openMenuPath,
    setMenuOpen,
    load,
    importFolder,
    openProject,
  };
}
