import { useEffect, useState } from 'react';
import { useBrandColour } from '../../theme/useBrandColour';
import { iconImageSource } from './iconImage';
import { inTurn } from './iconQueue';

/** The icon's image source, made in turn with the other icons; undefined until then. */
function useIconSource(markup: string, colour: string): string | undefined {
  const [made, setMade] = useState<{ markup: string; colour: string; source: string }>();
  useEffect(
    () => inTurn(() => setMade({ markup, colour, source: iconImageSource(markup, colour) })),
    [markup, colour],
  );
  return made?.markup === markup && made.colour === colour ? made.source : undefined;
}

/**
 * A template's icon as an image, fitted into a 2.5 rem square; drawings that use the current
 * colour are drawn in the brand colour. Until the icon is ready its square stays empty; nothing
 * is drawn when there is no usable icon.
 */
export function TemplateIcon({ markup }: { markup: string }) {
  const colour = useBrandColour();
  const source = useIconSource(markup, colour);
  if (source === undefined) return <div aria-hidden="true" className="size-10 shrink-0" />;
  if (source === '') return null;
  return (
    <img alt="" src={source} draggable={false} className="block size-10 shrink-0 object-contain" />
  );
}
