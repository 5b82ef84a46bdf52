import { Folder } from 'lucide-react';
import type { CodeToolInfo, RecentProject } from '../../records';
import { ServerAddress } from '../RunProgress/ServerAddress';
import { ToolSplitButton } from '../RunProgress/ToolSplitButton';

interface RecentProjectRowProps {
  project: RecentProject;
  /** The address the project's development server answers on, while it runs. */
  serverUrl: string | undefined;
  tools: readonly CodeToolInfo[];
  /** The tool the row's button opens with; no button without one. */
  shownTool: CodeToolInfo | undefined;
  menuOpen: boolean;
  onMenuOpenChange: (projectPath: string, open: boolean) => void;
  onOpen: (tool: CodeToolInfo, projectPath: string) => void;
}

export function RecentProjectRow({
  project,
  serverUrl,
  tools,
  shownTool,
  menuOpen,
  onMenuOpenChange,
  onOpen,
}: RecentProjectRowProps) {
  return (
    <li className="flex items-center gap-3 rounded-xl border border-border bg-surface p-3">
      <span className="flex size-9 shrink-0 items-center justify-center rounded-lg bg-surface-sunken">
        <Folder className="size-4 text-fg-muted" aria-hidden="true" />
      </span>
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium">{project.name}</p>
        <p className="truncate font-mono text-xs text-fg-muted">{project.path}</p>
        {serverUrl !== undefined && <ServerAddress url={serverUrl} className="mt-1" />}
      </div>
      {shownTool && (
        <ToolSplitButton
          form="row"
          tools={tools}
          shown={shownTool}
          onChoose={(tool) => onOpen(tool, project.path)}
          menuOpen={menuOpen}
          onMenuOpenChange={(open) => onMenuOpenChange(project.path, open)}
        />
      )}
    </li>
  );
}
