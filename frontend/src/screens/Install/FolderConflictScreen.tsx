import {
  FolderInput,
  Pencil,
  Trash,
  TriangleExclamationPoint,
  type LucideIcon,
} from 'lucide-react';
import { cn } from '../../lib/cn';

interface FolderConflictScreenProps {
  path: string;
  hasTaskFile: boolean;
  onRename: () => void;
  onOverwrite: () => void;
  onUseExisting: () => void;
}

/** The name's folder exists: pick another name, replace it, or build on it. */
export function FolderConflictScreen({
  path,
  hasTaskFile,
  onRename,
  onOverwrite,
  onUseExisting,
}: FolderConflictScreenProps) {
  return (
    <div className="flex flex-col gap-4">
      <div className="flex gap-3 rounded-lg border border-warn/40 bg-warn-soft p-3">
        <TriangleExclamationPoint className="mt-0.5 size-4 shrink-0 text-warn" aria-hidden="true" />
        <div className="min-w-0">
          <p className="text-sm font-semibold">Folder already exists</p>
          <p className="mt-0.5 font-mono text-xs wrap-anywhere text-fg-muted">{path}</p>
        </div>
      </div>
      <p className="text-sm text-fg-muted">
        A folder with this name already exists in your development directory. How would you like to
        proceed?
      </p>
      <div className="flex flex-col gap-2">
        <Choice
          autoFocus
          icon={Pencil}
          label="Choose a different name"
          description="Go back and pick a new project name"
          hover="hover:border-border-brand hover:bg-brand-soft"
          onClick={onRename}
        />
        <Choice
          icon={Trash}
          label="Overwrite existing folder"
          description="Delete the existing folder and install fresh"
          hover="hover:border-danger/50 hover:bg-danger-soft"
          onClick={onOverwrite}
        />
        {hasTaskFile && (
          <Choice
            icon={FolderInput}
            label="Use existing folder"
            description="Continue with the existing project files (skip cloning)"
            hover="hover:border-info/50 hover:bg-info-soft"
            onClick={onUseExisting}
          />
        )}
      </div>
    </div>
  );
}

interface ChoiceProps {
  icon: LucideIcon;
  label: string;
  description: string;
  hover: string;
  onClick: () => void;
  /** The screen replaces the focused control of the one before: focus starts on this choice. */
  autoFocus?: boolean;
}

function Choice({ icon: Icon, label, description, hover, onClick, autoFocus }: ChoiceProps) {
  return (
    <button
      type="button"
      autoFocus={autoFocus}
      onClick={onClick}
      className={cn(
        'flex w-full items-center gap-3 rounded-lg border border-border p-3 text-left',
        'transition-colors duration-(--duration-fast) outline-none focus-visible:ring-2 focus-visible:ring-ring',
        hover,
      )}
    >
      <Icon className="size-4 shrink-0 text-fg-muted" aria-hidden="true" />
      <span className="flex min-w-0 flex-col">
        <span className="text-sm font-medium">{label}</span>
        <span className="text-xs text-fg-subtle">{description}</span>
      </span>
    </button>
  );
}
