import { LogoMark } from '../../components/LogoMark';
import { cn } from '../../lib/cn';
import { navigation, type ViewId } from './navigation';
import { OrgSwitcher } from './OrgSwitcher';
import { UserMenu } from './UserMenu';

export function Sidebar({
  view,
  onNavigate,
}: {
  view: ViewId;
  onNavigate: (view: ViewId) => void;
}) {
  return (
    <aside className="flex w-[200px] shrink-0 flex-col border-r border-sidebar-border bg-sidebar text-sidebar-fg">
      <div className="flex items-center gap-2 px-4 pt-4 pb-3">
        <LogoMark className="h-5 text-brand" />
        <span className="font-semibold">Morvek</span>
      </div>
      <div className="px-2 pb-3">
        <OrgSwitcher />
      </div>
      <nav aria-label="Main" className="flex flex-1 flex-col gap-0.5 px-2">
        {navigation.map(({ id, label, icon: Icon }) => {
          const current = id === view;
          return (
            <button
              key={id}
              type="button"
              aria-current={current ? 'page' : undefined}
              onClick={() => onNavigate(id)}
              className={cn(
                'flex items-center gap-2 rounded-lg px-2 py-1.5 text-sm transition-colors duration-(--duration-fast) outline-none',
                'focus-visible:ring-2 focus-visible:ring-ring',
                current
                  ? 'bg-sidebar-active font-medium text-sidebar-fg'
                  : 'text-sidebar-fg-muted hover:bg-sidebar-active/60 hover:text-sidebar-fg',
              )}
            >
              <Icon className={cn('size-4 shrink-0', current && 'text-brand')} aria-hidden="true" />
              {label}
            </button>
          );
        })}
      </nav>
      <UserMenu onNavigate={onNavigate} />
    </aside>
  );
}
