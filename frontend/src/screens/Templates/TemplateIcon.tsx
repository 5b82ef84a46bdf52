import { useMemo } from 'react';
import { sanitizeIcon } from './sanitizeIcon';

/**
 * A template's icon inline, filling a 2.5 rem square in the brand colour: drawings that use the
 * current colour take it on. Nothing is drawn when there is no usable icon.
 */
export function TemplateIcon({ markup }: { markup: string }) {
  const clean = useMemo(() => sanitizeIcon(markup), [markup]);
  if (clean === '') return null;
  return (
    <span
      aria-hidden="true"
      className="block size-10 shrink-0 text-brand [&>svg]:size-full"
      dangerouslySetInnerHTML={{ __html: clean }}
    />
  );
}
