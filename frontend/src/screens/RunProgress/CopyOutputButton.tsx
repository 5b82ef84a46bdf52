import { Check, Copy } from 'lucide-react';
import { useTransientValue } from '../../hooks/useTransientValue';
import { copyText } from '../../lib/clipboard';
import { outputText, type OutputLines } from './outputLines';

/** How long the check mark shows after the output was copied. */
const copiedFor = 1500;

/**
 * Puts a step's whole output, one line per line, on the clipboard: every line it printed, also
 * those its panel no longer shows, and never the panel's count of earlier lines.
 */
export function CopyOutputButton({ output }: { output: OutputLines }) {
  const [copied, showCopied] = useTransientValue<true>();
  const copy = () => {
    copyText(outputText(output)).then(
      () => showCopied(true, copiedFor),
      () => undefined,
    );
  };
  return (
    <button
      type="button"
      onClick={copy}
      title="Copy output"
      className="mr-1.5 flex size-7 shrink-0 items-center justify-center rounded-md text-fg-muted outline-none hover:bg-surface-raised hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
    >
      {copied ? (
        <Check className="size-3.5 text-brand" aria-hidden="true" />
      ) : (
        <Copy className="size-3.5" aria-hidden="true" />
      )}
      <span className="sr-only">Copy output</span>
    </button>
  );
}
