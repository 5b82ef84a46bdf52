import { FolderOpen, LayoutTemplate, type LucideIcon } from 'lucide-react';
import { lazy, Suspense, useState } from 'react';
import { useAuthContext } from '../../auth/useAuthContext';
import { Placeholder } from '../../components/ui/placeholder';
import { cn } from '../../lib/cn';
import { ImportProjectDialog } from './ImportProjectDialog';
import { greetingName } from './names';
import { RecentProjectRow } from './RecentProjectRow';
import { useDashboard } from './useDashboard';

// The gallery (with its markup sanitiser) loads when it is first opened.
const TemplateGalleryDialog = lazy(() => import('../Templates/TemplateGalleryDialog'));

const column = 'mx-auto flex max-w-[56rem] flex-col gap-8 p-8';

/** The first view after sign-in: a greeting, the two ways to a project, and recent projects. */
export function DashboardView() {
  const { user } = useAuthContext();
  const dashboard = useDashboard();
  const [galleryOpen, setGalleryOpen] = useState(false);
  const [importOpen, setImportOpen] = useState(false);

  if (dashboard.loading) return <DashboardPlaceholders />;

  const hasProjects = dashboard.projects.length > 0;
  return (
    <div className={column}>
      <header>
        <h1 className="text-3xl font-semibold tracking-tight">{`Welcome back, ${greetingName(user)}`}</h1>
        <p className="mt-1 text-sm text-fg-muted">
          {hasProjects ? "Let's continue working on your apps." : "Let's start building something."}
        </p>
      </header>

      <div className="grid gap-4 sm:grid-cols-2">
        <ActionCard
          icon={LayoutTemplate}
          title="Start from a template"
          description="Browse ready-made templates to get up and running quickly."
          tileClassName="bg-brand-soft text-brand"
          className="hover:border-border-brand"
          onClick={() => setGalleryOpen(true)}
        />
        <ActionCard
          icon={FolderOpen}
          title="Open existing project"
          description="Import a project folder you've already set up."
          tileClassName="bg-surface-sunken text-fg-muted"
          className="hover:border-border-strong"
          onClick={() => setImportOpen(true)}
        />
      </div>

      {hasProjects && (
        <section aria-labelledby="recent-projects">
          <h2
            id="recent-projects"
            className="mb-3 text-xs font-semibold tracking-wider text-fg-subtle uppercase"
          >
            Recent projects
          </h2>
          <ul className="flex flex-col gap-2">
            {dashboard.projects.map((project) => (
              <RecentProjectRow
                key={project.path}
                project={project}
                serverUrl={dashboard.serverUrls.get(project.path)}
                tools={dashboard.tools}
                shownTool={dashboard.shownTool}
                menuOpen={dashboard.openMenuPath === project.path}
                onMenuOpenChange={dashboard.setMenuOpen}
                onOpen={dashboard.openProject}
              />
            ))}
          </ul>
        </section>
      )}

      {galleryOpen && (
        <Suspense fallback={null}>
          <TemplateGalleryDialog
            onClose={() => {
              setGalleryOpen(false);
              // A project the gallery's wizard created is now among the recent ones.
              void dashboard.load();
            }}
          />
        </Suspense>
      )}
      {importOpen && (
        <ImportProjectDialog
          onCancel={() => setImportOpen(false)}
          onChooseFolder={() => {
            setImportOpen(false);
            void dashboard.importFolder();
          }}
        />
      )}
    </div>
  );
}

interface ActionCardProps {
  icon: LucideIcon;
  title: string;
  description: string;
  tileClassName: string;
  className: string;
  onClick: () => void;
}

function ActionCard({
  icon: Icon,
  title,
  description,
  tileClassName,
  className,
  onClick,
}: ActionCardProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      className={cn(
        'flex items-start gap-4 rounded-xl border border-border bg-surface p-5 text-left',
        'transition-colors duration-(--duration-fast) outline-none focus-visible:ring-2 focus-visible:ring-ring',
        className,
      )}
    >
      <span
        className={cn(
          'flex size-10 shrink-0 items-center justify-center rounded-lg',
          tileClassName,
        )}
      >
        <Icon className="size-5" aria-hidden="true" />
      </span>
      <span className="flex min-w-0 flex-col gap-1">
        <span className="font-semibold">{title}</span>
        <span className="text-sm text-fg-muted">{description}</span>
      </span>
    </button>
  );
}

function DashboardPlaceholders() {
  return (
    <div role="status" aria-busy="true" aria-label="Loading dashboard" className={column}>
      <div className="flex flex-col gap-2">
        <Placeholder className="h-9 w-72 max-w-full" />
        <Placeholder className="h-4 w-64 max-w-full" />
      </div>
      <div className="grid gap-4 sm:grid-cols-2">
        <Placeholder className="h-[132px] rounded-xl" />
        <Placeholder className="h-[132px] rounded-xl" />
      </div>
      <div className="flex flex-col gap-2">
        <Placeholder className="mb-1 h-3 w-32" />
        <Placeholder className="h-[60px] rounded-xl" />
        <Placeholder className="h-[60px] rounded-xl" />
      </div>
    </div>
  );
}
