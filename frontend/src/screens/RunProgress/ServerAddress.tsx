import { ExternalLink } from 'lucide-react';
import { Button } from '../../components/ui/button';
import { useOperation } from '../../hooks/useOperation';
import { cn } from '../../lib/cn';

interface ServerAddressProps {
  /** The address a development server answers on, "http://localhost:PORT/". */
  url: string;
  className?: string;
}

/**
 * "Running at ADDRESS", with a button that opens the address in the system browser. Only a server
 * that has answered on its port is shown this way; one that is gone refuses to open, and says so.
 */
export function ServerAddress({ url, className }: ServerAddressProps) {
  const { run, failure } = useOperation('OpenServerURL');
  return (
    <div className={cn('flex min-w-0 flex-col gap-1', className)}>
      <div className="flex min-w-0 items-center gap-2">
        <p className="min-w-0 flex-1 truncate text-xs text-fg-muted">
          Running at <span className="font-mono text-fg">{url}</span>
        </p>
        <Button size="sm" variant="outline" onClick={() => void run(url)}>
          <ExternalLink aria-hidden="true" />
          Open in browser
        </Button>
      </div>
      {failure !== null && (
        <p role="alert" className="text-xs wrap-anywhere text-danger">
          {failure}
        </p>
      )}
    </div>
  );
}
