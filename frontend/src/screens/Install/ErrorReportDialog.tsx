import { useId, useState } from 'react';
import { SendMessageDialog } from '../Feedback/SendMessageDialog';
import type { StepRowData } from '../RunProgress/stepRows';
import { composeErrorReport } from './errorReport';

interface ErrorReportDialogProps {
  steps: readonly StepRowData[];
  /** The run's full log, named in the report with the steps' output. */
  logFile: string | null;
  onClose: () => void;
}

/**
 * Offered after the same failure came back: the user's description with the failed steps' output
 * and where the run's full log is. Any way of closing it goes through `onClose`.
 */
export function ErrorReportDialog({ steps, logFile, onClose }: ErrorReportDialogProps) {
  const [includeLogs, setIncludeLogs] = useState(true);
  const logsId = useId();

  return (
    <SendMessageDialog
      title="Send error report"
      description="It looks like you've run into this issue before. Send us the details so we can fix it."
      fieldLabel="What happened"
      placeholder="Describe what happened…"
      sendLabel="Send report"
      dismissLabel="Skip"
      sentText="Report sent. Thank you!"
      compose={(description) => composeErrorReport(description, includeLogs, steps, logFile)}
      emptyText="Please describe what happened or include step logs."
      extra={(sending) => (
        <label htmlFor={logsId} className="flex items-center gap-2 text-sm">
          <input
            id={logsId}
            type="checkbox"
            checked={includeLogs}
            disabled={sending}
            onChange={(event) => setIncludeLogs(event.target.checked)}
            className="size-4 accent-(--brand)"
          />
          Include step logs
        </label>
      )}
      onClose={onClose}
    />
  );
}
