import { MessageSquare } from 'lucide-react';
import { useEffect, useState, type CSSProperties } from 'react';
import { Button } from '../../components/ui/button';
import { runsOnMac } from './runsOnMac';

// The window shell moves the window when a drag starts on a drag region; controls opt out.
const dragRegion = { WebkitAppRegion: 'drag' } as CSSProperties;
const noDragRegion = { WebkitAppRegion: 'no-drag' } as CSSProperties;

// On macOS the window's own buttons sit over the bar's left end.
const macInset = 78;
const otherInset = 12;

export function TitleBar({ onOpenFeedback }: { onOpenFeedback: () => void }) {
  const [onMac, setOnMac] = useState(false);
  useEffect(() => {
    // The platform is asked once, after the bar is first shown; until then it has the other inset.
    // eslint-disable-next-line react-hooks/set-state-in-effect -- one answer, never repeated
    setOnMac(runsOnMac(navigator));
  }, []);

  return (
    <header
      className="flex h-10 shrink-0 items-center justify-between border-b border-border bg-bg-subtle pr-2 select-none"
      style={{ ...dragRegion, paddingLeft: onMac ? macInset : otherInset }}
    >
      <span className="text-sm font-semibold">Morvek</span>
      <div style={noDragRegion}>
        <Button variant="ghost" size="sm" title="Send feedback" onClick={onOpenFeedback}>
          <MessageSquare aria-hidden="true" />
          Feedback
        </Button>
      </div>
    </header>
  );
}
