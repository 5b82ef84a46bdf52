import { ChevronDown, ChevronUp, Play } from 'lucide-react';
import { useRef, useState } from 'react';
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuRadioGroup,
  DropdownMenuRadioItem,
  DropdownMenuTrigger,
} from '../../components/ui/dropdown-menu';
import { cn } from '../../lib/cn';
import type { CodeToolInfo } from '../../records';

export interface ToolSplitButtonProps {
  /**
   * "footer": "Open with" and the tool, the menu above and as wide as the button.
   * "row": the tool alone, the menu below, right-aligned, 16 rem wide.
   */
  form: 'footer' | 'row';
  tools: readonly CodeToolInfo[];
  /** The tool the main part opens with; tinted in the menu. */
  shown: CodeToolInfo;
  onChoose: (tool: CodeToolInfo) => void;
  /** Whether the menu is open, for an owner that keeps one menu open among many. */
  menuOpen?: boolean;
  onMenuOpenChange?: (open: boolean) => void;
  className?: string;
}

/**
 * A pill of two parts: the main part opens with the shown tool, the chevron lists every tool.
 * Escape closes only the menu (the dialog behind it stays open), and clicks stay on the button.
 */
export function ToolSplitButton({
  form,
  tools,
  shown,
  onChoose,
  menuOpen,
  onMenuOpenChange,
  className,
}: ToolSplitButtonProps) {
  const pill = useRef<HTMLDivElement>(null);
  const [ownMenuOpen, setOwnMenuOpen] = useState(false);
  const [pillWidth, setPillWidth] = useState<number | undefined>(undefined);
  const footer = form === 'footer';
  const Chevron = footer ? ChevronUp : ChevronDown;

  const changeMenuOpen = (open: boolean) => {
    if (open && footer) setPillWidth(pill.current?.offsetWidth);
    setOwnMenuOpen(open);
    onMenuOpenChange?.(open);
  };

  // The pill clips what lies outside it, so each part draws its focus ring inside its own
  // edges, rounded like its end of the pill.
  const part = cn(
    'flex items-center outline-none transition-colors duration-(--duration-fast)',
    'hover:bg-surface-raised focus-visible:ring-2 focus-visible:ring-ring focus-visible:ring-inset',
  );

  return (
    <div
      ref={pill}
      // Menu items are portalled, but React still bubbles their clicks through here.
      onClick={(event) => event.stopPropagation()}
      className={cn(
        'flex shrink-0 items-stretch overflow-hidden rounded-full border border-border-strong text-fg',
        footer ? 'h-9 text-sm' : 'h-8 text-xs',
        className,
      )}
    >
      <button
        type="button"
        onClick={() => onChoose(shown)}
        className={cn(
          part,
          'min-w-0 flex-1 gap-2 rounded-l-full font-semibold',
          footer ? 'justify-center pr-3 pl-4' : 'pr-2.5 pl-3',
        )}
      >
        <Play className="size-3.5 shrink-0" aria-hidden="true" />
        <span className="truncate">
          {footer ? `Open with ${shown.displayName}` : shown.displayName}
        </span>
      </button>
      <DropdownMenu modal={false} open={menuOpen ?? ownMenuOpen} onOpenChange={changeMenuOpen}>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            aria-label="More tools"
            className={cn(
              part,
              'rounded-r-full border-l border-border-strong',
              footer ? 'px-2.5' : 'px-2',
            )}
          >
            <Chevron className="size-4" aria-hidden="true" />
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent
          side={footer ? 'top' : 'bottom'}
          align="end"
          style={footer ? { width: pillWidth } : undefined}
          className={footer ? 'min-w-0' : 'w-64'}
          // The menu's own layer handles Escape; nothing behind it hears the key.
          onEscapeKeyDown={(event) => event.stopPropagation()}
        >
          <DropdownMenuRadioGroup value={shown.key}>
            {tools.map((tool) => (
              <DropdownMenuRadioItem
                key={tool.key}
                value={tool.key}
                onSelect={() => onChoose(tool)}
              >
                {tool.displayName}
              </DropdownMenuRadioItem>
            ))}
          </DropdownMenuRadioGroup>
        </DropdownMenuContent>
      </DropdownMenu>
    </div>
  );
}
