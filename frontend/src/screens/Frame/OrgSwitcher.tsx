import { Check, ChevronsUpDown } from 'lucide-react';
import { useAuthContext } from '../../auth/useAuthContext';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from '../../components/ui/dropdown-menu';
import { Placeholder } from '../../components/ui/placeholder';
import { cn } from '../../lib/cn';
import { OrgInitial } from './OrgInitial';

const buttonClass = cn(
  'flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sm font-medium text-sidebar-fg',
  'transition-colors duration-(--duration-fast) outline-none hover:bg-sidebar-active',
  'focus-visible:ring-2 focus-visible:ring-ring disabled:pointer-events-none',
  'data-[state=open]:bg-sidebar-active',
);

/** The organisation the user acts for, and a menu to act for another one. */
export function OrgSwitcher() {
  const { currentOrg, memberships, switchOrg, switchingOrg } = useAuthContext();
  if (!currentOrg) return <Placeholder className="h-8 rounded-lg" />;

  const canSwitch = memberships.length > 1;
  const button = (
    <button type="button" className={buttonClass} disabled={!canSwitch || switchingOrg}>
      <OrgInitial name={currentOrg.name} />
      <span className="min-w-0 flex-1 truncate">{currentOrg.name}</span>
      {canSwitch && (
        <ChevronsUpDown className="size-4 shrink-0 text-sidebar-fg-muted" aria-hidden="true" />
      )}
    </button>
  );
  if (!canSwitch) return button;

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>{button}</DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-60">
        <DropdownMenuLabel>Organizations</DropdownMenuLabel>
        {memberships.map(({ organization, role }) => {
          const isCurrent = organization.id === currentOrg.id;
          return (
            <DropdownMenuItem
              key={organization.id}
              disabled={switchingOrg}
              aria-current={isCurrent ? 'true' : undefined}
              onSelect={() => {
                if (!isCurrent) void switchOrg(organization.id);
              }}
            >
              <OrgInitial name={organization.name} />
              <span className="flex min-w-0 flex-1 flex-col">
                <span className="truncate">{organization.name}</span>
                <span className="truncate text-xs text-fg-subtle">{role}</span>
              </span>
              {isCurrent && <Check className="text-brand" aria-hidden="true" />}
            </DropdownMenuItem>
          );
        })}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
