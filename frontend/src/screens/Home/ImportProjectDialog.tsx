import { Button } from '../../components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '../../components/ui/dialog';

interface ImportProjectDialogProps {
  onCancel: () => void;
  onChooseFolder: () => void;
}

/** Explains what importing a folder means before the folder chooser opens. */
export function ImportProjectDialog({ onCancel, onChooseFolder }: ImportProjectDialogProps) {
  return (
    <Dialog
      open
      onOpenChange={(open) => {
        if (!open) onCancel();
      }}
    >
      <DialogContent>
        <DialogHeader>
          <DialogTitle>Open existing project</DialogTitle>
          <DialogDescription>
            Select a folder on your machine to import as a Morvek project. The folder should already
            contain your project code.
          </DialogDescription>
        </DialogHeader>
        <p className="text-sm text-fg-muted">
          If you&apos;re new to Morvek, we recommend starting from a template instead.
        </p>
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onChooseFolder}>Choose folder</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
