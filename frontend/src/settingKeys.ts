/**
 * The keys of the settings the page keeps through GetSetting/SetSetting. The back-end names
 * them too (the bridge contract lists them); a test holds the two lists together.
 */
export const settingKeys = {
  /** The installation mode chosen last, offered again. */
  installMode: 'install_mode',
  /** The code tool chosen last, so that every "Open with" button offers it next time. */
  lastCodeTool: 'last_code_tool',
} as const;
