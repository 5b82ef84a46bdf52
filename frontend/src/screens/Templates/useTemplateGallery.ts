import { useEffect, useMemo, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { invokeOn } from '../../operations';
import type { Template } from '../../records';
import { filterTemplates } from './filterTemplates';

const loadFailure = 'Could not load templates. Check your internet connection and restart the app.';

/** The gallery's list, search and advanced switch, shared by the view and the dialog. */
export function useTemplateGallery() {
  const connection = useBackend();
  const [templates, setTemplates] = useState<Template[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [showAdvanced, setShowAdvanced] = useState(false);
  const [chosen, setChosen] = useState<Template | null>(null);

  useEffect(() => {
    let current = true;
    invokeOn(connection, 'GetTemplates').then(
      (answer) => {
        if (!current) return;
        setTemplates(answer);
        if (answer.length === 0) setError(loadFailure);
        setLoading(false);
      },
      (reason: unknown) => {
        if (!current) return;
        console.error('Failed to load templates:', errorMessage(reason));
        setError(loadFailure);
        setLoading(false);
      },
    );
    return () => {
      current = false;
    };
  }, [connection]);

  const matches = useMemo(() => filterTemplates(templates, search), [templates, search]);
  const shown = showAdvanced ? [...matches.standard, ...matches.advanced] : matches.standard;
  const noMatches = matches.standard.length + matches.advanced.length === 0;
  /** The line that replaces an empty grid; null while something matches. */
  const emptyText = !noMatches
    ? null
    : (error ?? (search !== '' ? 'No templates match your search.' : 'No templates available.'));

  return {
    loading,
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
