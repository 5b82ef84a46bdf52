import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from '../../components/ui/dialog';
import {
  AdvancedToggle,
  CardPlaceholders,
  InstallLauncher,
  SearchField,
  TemplateGrid,
} from './GalleryParts';
import { useTemplateGallery } from './useTemplateGallery';

const columns = 'grid-cols-1 md:grid-cols-2 lg:grid-cols-3';

/**
 * The gallery in a dialog. Escape, the close button and a click outside call `onClose`; so does
 * the end of the wizard it opened, which closes both.
 */
export default function TemplateGalleryDialog({ onClose }: { onClose: () => void }) {
  const gallery = useTemplateGallery();

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onClose();
      }}
    >
      <DialogContent className="flex max-h-[80vh] max-w-[56rem] flex-col gap-0 overflow-hidden p-0">
        <DialogHeader className="flex-row items-start justify-between gap-4 px-6 pt-6 pb-4 pr-12">
          <div className="flex flex-col gap-1.5">
            <DialogTitle>App templates</DialogTitle>
            <DialogDescription>Browse and install application templates.</DialogDescription>
          </div>
          <AdvancedToggle
            count={gallery.advancedCount}
            on={gallery.showAdvanced}
            onToggle={gallery.toggleAdvanced}
          />
        </DialogHeader>
        <div className="px-6 pb-4">
          <SearchField value={gallery.search} onChange={gallery.setSearch} />
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-6 pb-6">
          {gallery.loading ? (
            <div
              role="status"
              aria-busy="true"
              aria-label="Loading templates"
              className={`grid gap-4 ${columns}`}
            >
              <CardPlaceholders count={6} className="h-40" />
            </div>
          ) : (
            <TemplateGrid
              templates={gallery.shown}
              emptyText={gallery.emptyText}
              columns={columns}
              cardHeading="h3"
              onInstall={gallery.choose}
            />
          )}
        </div>
        {gallery.chosen && <InstallLauncher template={gallery.chosen} onClose={onClose} />}
      </DialogContent>
    </Dialog>
  );
}
