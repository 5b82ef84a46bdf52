import { useCallback, useEffect, useRef, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { invokeOn } from '../../operations';
import type { CodeToolInfo, RecentProject } from '../../records';
import {
  defaultToolKey,
  readRememberedTool,
  rememberTool,
  shownTool,
} from '../RunProgress/codeTools';
import { importedProjectName } from './names';

/**
 * The dashboard's data and actions: recent projects, the known tools and the remembered one,
 * importing a folder and opening a project in a tool. Failures only reach the console; the view
 * keeps its last data.
 */
export function useDashboard() {
  const connection = useBackend();
  const [projects, setProjects] = useState<RecentProject[]>([]);
  const [tools, setTools] = useState<CodeToolInfo[]>([]);
  const [selectedKey, setSelectedKey] = useState(defaultToolKey);
  const [loading, setLoading] = useState(true);
  // At most one row's tool menu is open.
  const [openMenuPath, setOpenMenuPath] = useState<string | null>(null);
  // Counts the user's tool choices, so that a load begun before a choice does not undo it.
  const choices = useRef(0);

  const load = useCallback(() => {
    const choicesAtStart = choices.current;
    return Promise.all([
      invokeOn(connection, 'GetRecentProjects'),
      invokeOn(connection, 'GetCodeTools'),
      readRememberedTool(connection),
    ]).then(
      ([recent, known, remembered]) => {
        setProjects(recent);
        setTools(known);
        if (remembered !== '' && choices.current === choicesAtStart) setSelectedKey(remembered);
        setLoading(false);
      },
      (reason: unknown) => {
        console.error('Failed to load dashboard data:', errorMessage(reason));
        setLoading(false);
      },
    );
  }, [connection]);

  useEffect(() => {
    void load();
  }, [load]);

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
    choices.current += 1;
    setSelectedKey(tool.key);
    rememberTool(connection, tool.key);
    invokeOn(connection, 'RunCodeTool', tool.key, projectPath).catch((reason: unknown) =>
      console.error('Failed to open project:', errorMessage(reason)),
    );
  };

  const setMenuOpen = useCallback((projectPath: string, open: boolean) => {
    // A closing menu must not close one that has just opened on another row.
    setOpenMenuPath((current) => (open ? projectPath : current === projectPath ? null : current));
  }, []);

  return {
    projects,
    tools,
    shownTool: shownTool(tools, selectedKey),
    loading,
    openMenuPath,
    setMenuOpen,
    load,
    importFolder,
    openProject,
  };
}
