import * as MenuPrimitive from '@radix-ui/react-dropdown-menu';
import { Monitor, Moon, Sun } from 'lucide-react';
import { cn } from '../../lib/cn';
import type { ThemeMode } from '../../theme/theme';
import { isThemeMode } from '../../theme/theme';
import { useTheme } from '../../theme/useTheme';

const options = [
  { label: 'Auto', mode: 'system', icon: Monitor },
  { label: 'Light', mode: 'light', icon: Sun },
  { label: 'Dark', mode: 'dark', icon: Moon },
] as const satisfies readonly { label: string; mode: ThemeMode; icon: unknown }[];

/**
 * The theme choice as a segmented control. It lives in the user menu, so its segments are the
 * menu's own radio items (a radio group may not sit inside a menu) in a labelled group: the
 * menu's arrow keys reach them, and choosing one keeps the menu open.
 */
export function ThemeSwitch() {
  const { mode, setMode } = useTheme();
  return (
    <div className="px-2 py-1.5">
      <p className="mb-1.5 text-[0.68rem] font-semibold tracking-wider text-fg-subtle uppercase">
        Appearance
      </p>
      <MenuPrimitive.RadioGroup
        aria-label="Theme"
        value={mode}
        onValueChange={(value) => {
          if (isThemeMode(value)) setMode(value);
        }}
        className="grid grid-cols-3 gap-0.5 rounded-lg border border-border bg-surface-sunken p-0.5"
      >
        {options.map(({ label, mode: optionMode, icon: Icon }) => (
          <MenuPrimitive.RadioItem
            key={optionMode}
            value={optionMode}
            onSelect={(event) => event.preventDefault()}
            className={cn(
              'flex cursor-default items-center justify-center gap-1 rounded-md px-1.5 py-1 text-xs text-fg-muted outline-none select-none',
              'transition-colors duration-(--duration-fast) data-[highlighted]:text-fg',
              'data-[highlighted]:ring-2 data-[highlighted]:ring-ring',
              'data-[state=checked]:bg-surface-raised data-[state=checked]:font-semibold data-[state=checked]:text-fg',
            )}
          >
            <Icon className="size-3.5 shrink-0" aria-hidden="true" />
            {label}
          </MenuPrimitive.RadioItem>
        ))}
      </MenuPrimitive.RadioGroup>
    </div>
  );
}
