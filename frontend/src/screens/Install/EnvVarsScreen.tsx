import { useId } from 'react';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import type { EnvVarSummary } from '../../records';

interface EnvVarsScreenProps {
  variables: readonly EnvVarSummary[];
  values: Record<string, string>;
  onChange: (name: string, value: string) => void;
  onStart: () => void;
  /** Back to the name; the folder prepared for it goes if nothing was put there. */
  onBack: () => void;
  /** Leaving is under way: the buttons wait for it. */
  busy: boolean;
}

/** True when every required variable holds more than white space. */
export function allRequiredFilled(
  variables: readonly EnvVarSummary[],
  values: Record<string, string>,
): boolean {
  return variables.every(({ name, required }) => !required || (values[name] ?? '').trim() !== '');
}

/** The values the template asks for, starting from its defaults. */
export function EnvVarsScreen({
  variables,
  values,
  onChange,
  onStart,
  onBack,
  busy,
}: EnvVarsScreenProps) {
  const idPrefix = useId();
  return (
    <div className="flex flex-col gap-5">
      {variables.map((variable, index) => {
        const id = `${idPrefix}-${index}`;
        return (
          <div key={variable.name} className="flex flex-col gap-1.5">
            <label htmlFor={id} className="font-mono text-xs text-brand">
              {variable.name}
              {variable.required && <span className="ml-0.5 text-danger">*</span>}
            </label>
            {variable.description && (
              <p className="text-xs text-fg-subtle">{variable.description}</p>
            )}
            <Input
              id={id}
              // A secret stays hidden on the screen as it does in the run's output.
              type={variable.secret ? 'password' : 'text'}
              // The screen replaces the focused control of the one before: focus starts here.
              autoFocus={index === 0}
              aria-required={variable.required}
              className="h-10 font-mono"
              spellCheck={false}
              autoComplete="off"
              value={values[variable.name] ?? ''}
              // An emptied secret field does not spell out its default either.
              placeholder={variable.secret ? '' : (variable.default ?? '')}
              onChange={(event) => onChange(variable.name, event.target.value)}
            />
          </div>
        );
      })}
      <div className="flex gap-2">
        <Button size="lg" variant="outline" disabled={busy} aria-busy={busy} onClick={onBack}>
          Back
        </Button>
        <Button
          size="lg"
          className="flex-1"
          disabled={busy || !allRequiredFilled(variables, values)}
          onClick={onStart}
        >
          Start installation
        </Button>
      </div>
    </div>
  );
}
