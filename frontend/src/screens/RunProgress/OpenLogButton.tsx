import { FileText } from 'lucide-react';
import { useCallback, useState } from 'react';
import { Button } from '../../components/ui/button';
import { useOperation } from '../../hooks/useOperation';

/**
 * Opens a run's full log in the system's viewer: the output panels keep only the newest lines,
 * the log file keeps them all. `open` is undefined without a log, and stays the same function
 * while the log does, so rows drawn with it are not drawn again for it. `failure` is why the
 * last attempt on this log failed; a failure on an earlier run's log is not this run's.
 */
export function useRunLog(logFile: string | null) {
  const { run } = useOperation('OpenRunLog');
  const [failed, setFailed] = useState<{ logFile: string; failure: string } | null>(null);
  const open = useCallback(() => {
    if (logFile === null) return;
    void run(logFile).then((outcome) =>
      setFailed(outcome.ok ? null : { logFile, failure: outcome.failure }),
    );
  }, [run, logFile]);
  return {
    open: logFile === null ? undefined : open,
    failure: failed !== null && failed.logFile === logFile ? failed.failure : null,
  };
}

/** "Open full log", in the size of the buttons next to a run's outcome. */
export function OpenLogButton({ onClick }: { onClick: () => void }) {
  return (
    <Button size="sm" variant="outline" onClick={onClick}>
      <FileText aria-hidden="true" />
      Open full log
    </Button>
  );
}
