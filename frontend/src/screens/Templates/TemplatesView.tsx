import { Placeholder } from '../../components/ui/placeholder';
import {
  AdvancedToggle,
  CardPlaceholders,
  InstallLauncher,
  SearchField,
  TemplateGrid,
} from './GalleryParts';
import { useTemplateGallery } from './useTemplateGallery';

const columns = 'grid-cols-1 md:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4';

/** The gallery view of the frame. Closing the wizard comes back here. */
export default function TemplatesView() {
  const gallery = useTemplateGallery();

  if (gallery.loading) {
    return (
      <div
        role="status"
        aria-busy="true"
        aria-label="Loading templates"
        className="mx-auto flex max-w-[1440px] flex-col gap-6 p-8"
      >
        <div className="flex flex-col gap-2">
          <Placeholder className="h-7 w-56" />
          <Placeholder className="h-4 w-96 max-w-full" />
        </div>
        <Placeholder className="h-11 rounded-lg" />
        <div className={`grid gap-4 ${columns}`}>
          <CardPlaceholders count={8} className="h-64" />
        </div>
      </div>
    );
  }

  return (
    <div className="mx-auto flex max-w-[1440px] flex-col gap-6 p-8">
      <header className="flex items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-semibold tracking-tight">App templates</h1>
          <p className="mt-1 text-sm text-fg-muted">
            Browse and install application templates to get started quickly.
          </p>
        </div>
        <AdvancedToggle
          count={gallery.advancedCount}
          on={gallery.showAdvanced}
          onToggle={gallery.toggleAdvanced}
        />
      </header>
      <SearchField value={gallery.search} onChange={gallery.setSearch} />
      <TemplateGrid
        templates={gallery.shown}
        emptyText={gallery.emptyText}
        columns={columns}
        cardHeading="h2"
        onInstall={gallery.choose}
      />
      {gallery.chosen && (
        <InstallLauncher template={gallery.chosen} onClose={() => gallery.choose(null)} />
      )}
    </div>
  );
}
