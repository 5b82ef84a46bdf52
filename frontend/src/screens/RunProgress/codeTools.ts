import type { CodeToolInfo } from '../../records';

/** The tool offered before the user has chosen one. */
export const defaultToolKey = 'claude-cowork';

/**
 * The tool a button offers: the chosen one while it is known, else the first known tool. Before
 * any choice (an empty key) that is the default tool, while it is known.
 */
export function shownTool(
  tools: readonly CodeToolInfo[],
  chosenKey: string,
): CodeToolInfo | undefined {
  const key = chosenKey === '' ? defaultToolKey : chosenKey;
  return tools.find((tool) => tool.key === key) ?? tools[0];
}
