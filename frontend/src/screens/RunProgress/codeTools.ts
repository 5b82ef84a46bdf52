import type { Backend } from '../../backend';
import { invokeOn } from '../../operations';
import type { CodeToolInfo } from '../../records';

/** The tool offered before the user has chosen one. */
export const defaultToolKey = 'claude-cowork';

/** Where the last chosen tool is kept, so that every "Open with" button offers it next time. */
export const lastCodeToolSetting = 'last_code_tool';

/** The tool a button offers: the chosen one while it is known, else the first known tool. */
export function shownTool(
  tools: readonly CodeToolInfo[],
  selectedKey: string,
): CodeToolInfo | undefined {
  return tools.find((tool) => tool.key === selectedKey) ?? tools[0];
}

/** Stores the chosen tool; a failure only loses the preference. */
export function rememberTool(connection: Backend, key: string): void {
  invokeOn(connection, 'SetSetting', lastCodeToolSetting, key).catch(() => undefined);
}

/** The stored choice, or empty text when there is none or it cannot be read. */
export function readRememberedTool(connection: Backend): Promise<string> {
  return invokeOn(connection, 'GetSetting', lastCodeToolSetting).catch(() => '');
}
