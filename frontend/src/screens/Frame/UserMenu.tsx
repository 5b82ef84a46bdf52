import { ChevronsUpDown, LogOut, Settings } from 'lucide-react';
import { useAuthContext } from '../../auth/useAuthContext';
import { Avatar } from '../../components/ui/avatar';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from '../../components/ui/dropdown-menu';
import type { ViewId } from './navigation';
import { ThemeSwitch } from './ThemeSwitch';

/** The signed-in user at the foot of the sidebar, with the account menu. */
export function UserMenu({ onNavigate }: { onNavigate: (view: ViewId) => void }) {
  const { user, logout } = useAuthContext();
  if (!user) return null;
  const name = user.name.trim() === '' ? 'User' : user.name;

  return (
    <div className="border-t border-sidebar-border p-2">
      {/* Not modal: a modal menu hides the page, the menu's own trigger with it, from assistive
          technology while that trigger can still take focus. */}
      <DropdownMenu modal={false}>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            className="flex w-full items-center gap-2 rounded-lg px-2 py-1.5 text-left text-sidebar-fg transition-colors duration-(--duration-fast) outline-none hover:bg-sidebar-active focus-visible:ring-2 focus-visible:ring-ring data-[state=open]:bg-sidebar-active"
          >
            <Avatar name={user.name} email={user.email} />
            <span className="flex min-w-0 flex-1 flex-col">
              <span className="truncate text-sm font-medium">{name}</span>
              <span className="truncate text-xs text-sidebar-fg-muted">{user.email}</span>
            </span>
            <ChevronsUpDown className="size-4 shrink-0 text-sidebar-fg-muted" aria-hidden="true" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent side="top" align="start" className="w-60">
          <DropdownMenuLabel className="flex flex-col font-normal">
            <span className="truncate text-sm font-semibold text-fg">{name}</span>
            <span className="truncate text-xs text-fg-muted">{user.email}</span>
          </DropdownMenuLabel>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => onNavigate('settings')}>
            <Settings aria-hidden="true" />
            Settings
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <ThemeSwitch />
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => void logout()}>
            <LogOut aria-hidden="true" />
            Sign out
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
