import { LayoutGrid, LibraryBig, Settings, type LucideIcon } from 'lucide-react';

export type ViewId = 'home' | 'gallery' | 'settings';

/** The sidebar's entries, in display order. */
export const navigation: readonly { id: ViewId; label: string; icon: LucideIcon }[] = [
  { id: 'home', label: 'Projects', icon: LayoutGrid },
  { id: 'gallery', label: 'Templates', icon: LibraryBig },
  { id: 'settings', label: 'Settings', icon: Settings },
];
