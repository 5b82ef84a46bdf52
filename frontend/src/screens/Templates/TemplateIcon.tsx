import { useMemo } from 'react';
import { useBrandColour } from '../../theme/useBrandColour';
import { iconImageSource } from './iconImage';

/**
 * A template's icon as an image, fitted into a 2.5 rem square; drawings that use the current
 * colour are drawn in the brand colour. Nothing is drawn when there is no usable icon.
 */
export function TemplateIcon({ markup }: { markup: string }) {
  const colour = useBrandColour();
  const source = useMemo(() => iconImageSource(markup, colour), [markup, colour]);
  if (source === '') return null;
  return (
    <img alt="" src={source} draggable={false} className="block size-10 shrink-0 object-contain" />
  );
}
