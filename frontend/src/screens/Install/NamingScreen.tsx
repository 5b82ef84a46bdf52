import { useId } from 'react';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import { cn } from '../../lib/cn';
import type { InstallMode } from './installFlowState';

const modes: { mode: InstallMode; title: string; description: string }[] = [
  {
    mode: 'cowork',
    title: 'Claude Cowork',
    description: 'AI sets up your project — fastest way to start.',
  },
  { mode: 'standard', title: 'Standard install', description: 'Install tools and build locally.' },
];

interface NamingScreenProps {
  projectName: string;
  installMode: InstallMode;
  onNameChange: (name: string) => void;
  onModeChange: (mode: InstallMode) => void;
  onPrepare: () => void;
}

/** The project's folder name and the way to set it up. */
export function NamingScreen({
  projectName,
  installMode,
  onNameChange,
  onModeChange,
  onPrepare,
}: NamingScreenProps) {
  const fieldId = useId();
  const hintId = useId();
  const canPrepare = projectName.trim() !== '';

  return (
    <div className="flex flex-col gap-6">
      <div className="flex flex-col gap-2">
        <label htmlFor={fieldId} className="text-sm font-medium">
          Project name
        </label>
        <Input
          id={fieldId}
          autoFocus
          aria-describedby={hintId}
          placeholder="my-project"
          value={projectName}
          spellCheck={false}
          autoComplete="off"
          className="h-11 font-mono"
          // A folder name never holds white space: each run of it becomes one "-".
          onChange={(event) => onNameChange(event.target.value.replace(/\s+/g, '-'))}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && canPrepare) onPrepare();
          }}
        />
        <p id={hintId} className="text-xs text-fg-subtle">
          This will be the folder name inside your development home directory.
        </p>
      </div>

      <fieldset className="flex flex-col gap-2">
        <legend className="mb-2 text-sm font-medium">How do you want to develop?</legend>
        <div className="grid grid-cols-2 gap-3">
          {modes.map(({ mode, title, description }) => {
            const chosen = mode === installMode;
            return (
              <button
                key={mode}
                type="button"
                aria-pressed={chosen}
                onClick={() => onModeChange(mode)}
                className={cn(
                  'flex flex-col gap-1 rounded-xl border p-4 text-left transition-colors duration-(--duration-fast)',
                  'outline-none focus-visible:ring-2 focus-visible:ring-ring',
                  chosen
                    ? 'border-border-brand bg-brand-soft'
                    : 'border-border hover:border-border-strong',
                )}
              >
                <span className={cn('text-sm font-semibold', chosen && 'text-brand')}>{title}</span>
                <span className="text-xs text-fg-muted">{description}</span>
              </button>
            );
          })}
        </div>
      </fieldset>

      <Button size="lg" className="w-full" disabled={!canPrepare} onClick={onPrepare}>
        {installMode === 'cowork' ? 'Set up project' : 'Prepare installation'}
      </Button>
    </div>
  );
}
