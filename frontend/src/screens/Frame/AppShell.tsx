import { lazy, Suspense, useCallback, useState, type ComponentType } from 'react';
import { DashboardView } from '../Home/DashboardView';
import { SettingsView } from '../Settings/SettingsView';
import type { ViewId } from './navigation';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';

// Loaded on first opening: most sessions never send feedback.
const FeedbackDialog = lazy(() => import('../Feedback/FeedbackDialog'));
// The gallery (with its markup sanitiser) loads when it is first shown.
const TemplatesView = lazy(() => import('../Templates/TemplatesView'));

const views: Record<ViewId, ComponentType> = {
  home: DashboardView,
  gallery: TemplatesView,
  settings: SettingsView,
};

/** The signed-in frame: title bar, sidebar and the current view. */
export default function AppShell() {
  // Not remembered: every page load starts on the projects.
  const [view, setView] = useState<ViewId>('home');
  const [feedbackOpen, setFeedbackOpen] = useState(false);
  const closeFeedback = useCallback(() => setFeedbackOpen(false), []);
  const CurrentView = views[view];

  return (
    <div className="flex h-screen flex-col bg-bg text-fg">
      <TitleBar onOpenFeedback={() => setFeedbackOpen(true)} />
      <div className="flex min-h-0 flex-1">
        <Sidebar view={view} onNavigate={setView} />
        <main className="min-w-0 flex-1 overflow-y-auto bg-bg">
          <Suspense fallback={null}>
            {/* Keyed, so that a view shown again starts afresh. */}
            <CurrentView key={view} />
          </Suspense>
        </main>
      </div>
      {feedbackOpen && (
        <Suspense fallback={null}>
          <FeedbackDialog onClose={closeFeedback} />
        </Suspense>
      )}
    </div>
  );
}
