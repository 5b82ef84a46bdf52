import { useMemo, useState } from 'react';
import { useQuery } from '../../hooks/useQuery';
import type { Template } from '../../records';
import { filterTemplates } from './filterTemplates';

const loadFailure = 'Could not load templates. Check your internet connection and restart the app.';

/** The gallery's list, search and advanced switch, shared by the view and the dialog. */
export function useTemplateGallery() {
  const catalogue = useQuery('GetTemplates', [], {
    onFailure: (failure) => console.error('Failed to load templates:', failure),
  });
  const [search, setSearch] = useState('');
  const [showAdvanced, setShowAdvanced] = useState(false);
  const [chosen, setChosen] = useState<Template | null>(null);

  const templates = useMemo(() => catalogue.data ?? [], [catalogue.data]);
  // An empty catalogue is as useless as none: the user is told the same.
  const error = catalogue.failure !== null || catalogue.data?.length === 0 ? loadFailure : null;

  const matches = useMemo(() => filterTemplates(templates, search), [templates, search]);
  const shown = showAdvanced ? [...matches.standard, ...matches.advanced] : matches.standard;
  const noMatches = matches.standard.length + matches.advanced.length === 0;
  /** The line that replaces an empty grid; null while something matches. */
  const emptyText = !noMatches
    ? null
    : (error ?? (search !== '' ? 'No templates match your search.' : 'No templates available.'));

  return {
    loading: catalogue.loading,
    search,
    setSearch,
    showAdvanced,
    toggleAdvanced: () => setShowAdvanced((on) => !on),
    advancedCount: matches.advanced.length,
    shown,
    emptyText,
    chosen,
    choose: setChosen,
  };
}

export type TemplateGallery = ReturnType<typeof useTemplateGallery>;
