import { useId, useLayoutEffect, useRef } from 'react';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import { cn } from '../../lib/cn';
import type { InstallMode } from './installFlowState';
import { rewriteName } from './projectNameText';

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
  /** A prepare is under way: the button shows it and waits for the answer. */
  busy: boolean;
}

/** The project's folder name and the way to set it up. */
export function NamingScreen({
  projectName,
  installMode,
  onNameChange,
  onModeChange,
  onPrepare,
  busy,
}: NamingScreenProps) {
  const fieldId = useId();
  const hintId = useId();
  const canPrepare = projectName.trim() !== '' && !busy;
  const field = useRef<HTMLInputElement>(null);
  // Where the caret goes once the rewritten name is drawn: a controlled field whose value
  // changes under it would otherwise send the caret to the end.
  const caretAfterRewrite = useRef<number | null>(null);

  // After every drawing, not only when the name changed: a space typed next to a "-" leaves
  // the name as it was, yet the field was reset and its caret moved.
  useLayoutEffect(() => {
    const caret = caretAfterRewrite.current;
    caretAfterRewrite.current = null;
    if (caret !== null && document.activeElement === field.current) {
      field.current?.setSelectionRange(caret, caret);
    }
  });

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
          ref={field}
          onChange={(event) => {
            const typed = event.target;
            const rewritten = rewriteName(typed.value, typed.selectionStart ?? typed.value.length);
            if (rewritten.name !== typed.value) caretAfterRewrite.current = rewritten.caret;
            onNameChange(rewritten.name);
          }}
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

      <Button
        size="lg"
        className="w-full"
        disabled={!canPrepare}
        aria-busy={busy}
        onClick={onPrepare}
      >
        {installMode === 'cowork' ? 'Set up project' : 'Prepare installation'}
      </Button>
    </div>
  );
}
