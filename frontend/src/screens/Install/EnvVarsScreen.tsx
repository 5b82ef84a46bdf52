import { useId } from 'react';
import { Button } from '../../components/ui/button';
import { Input } from '../../components/ui/input';
import type { EnvVarSummary } from '../../records';

interface EnvVarsScreenProps {
  variables: readonly EnvVarSummary[];
  values: Record<string, string>;
  onChange: (name: string, value: string) => void;
  onStart: () => void;
}

/** True when every required variable holds more than white space. */
export function allRequiredFilled(
  variables: readonly EnvVarSummary[],
  values: Record<string, string>,
): boolean {
  return variables.every(({ name, required }) => !required || (values[name] ?? '').trim() !== '');
}

/** The values the template asks for, starting from its defaults. */
export function EnvVarsScreen({ variables, values, onChange, onStart }: EnvVarsScreenProps) {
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
              // The screen replaces the focused control of the one before: focus starts here.
              autoFocus={index === 0}
              aria-required={variable.required}
              className="h-10 font-mono"
              spellCheck={false}
              autoComplete="off"
              value={values[variable.name] ?? ''}
              placeholder={variable.default ?? ''}
              onChange={(event) => onChange(variable.name, event.target.value)}
            />
          </div>
        );
      })}
      <Button
        size="lg"
        className="w-full"
        disabled={!allRequiredFilled(variables, values)}
        onClick={onStart}
      >
        Start installation
      </Button>
    </div>
  );
}
