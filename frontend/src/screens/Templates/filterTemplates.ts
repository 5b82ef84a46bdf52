import type { Template } from '../../records';

/** Only the category "advanced", exactly, marks an advanced template. */
export const isAdvanced = (template: Template) => template.category === 'advanced';

export interface TemplateMatches {
  standard: Template[];
  advanced: Template[];
}

/** Templates whose name or description contains the search text, in any letter case. */
export function filterTemplates(templates: readonly Template[], search: string): TemplateMatches {
  const needle = search.toLowerCase();
  const matches = templates.filter(
    (template) =>
      template.name.toLowerCase().includes(needle) ||
      template.description.toLowerCase().includes(needle),
  );
  return {
    standard: matches.filter((template) => !isAdvanced(template)),
    advanced: matches.filter(isAdvanced),
  };
}
