// The back-end's operations as functions with named parameters; their types come from the one
// operation table (operations.ts).
// Operations that answer with a list resolve with [] when the back-end sends null.

import { invoke } from './operations';
import { listOrEmpty, normalizeInstallPreview, normalizePortalContext } from './records';

const nothing = async (pending: Promise<unknown>): Promise<void> => {
  await pending;
};
const list = async <T>(pending: Promise<T[] | null>): Promise<T[]> => listOrEmpty(await pending);

// Settings and environment

export const GetSetting = (key: string) => invoke('GetSetting', key);
export const SetSetting = (key: string, value: string) => nothing(invoke('SetSetting', key, value));
export const GetDevHomeDir = () => invoke('GetDevHomeDir');
export const SetDevHomeDir = (path: string) => nothing(invoke('SetDevHomeDir', path));
/** The chosen folder, or "" when the chooser was cancelled. */
export const BrowseForDirectory = () => invoke('BrowseForDirectory');
export const DebugEnv = async (): Promise<Record<string, string>> =>
  (await invoke('DebugEnv')) ?? {};
export const GetAuthServiceURL = () => invoke('GetAuthServiceURL');
export const SetAuthServiceURL = (url: string) => nothing(invoke('SetAuthServiceURL', url));

// Templates

export const GetTemplates = () => list(invoke('GetTemplates'));
export const GetTemplate = (templateId: number) => invoke('GetTemplate', templateId);
/** SVG text, "" when the template has no icon. */
export const GetTemplateIcon = (templateId: number) => invoke('GetTemplateIcon', templateId);
/** Markdown text, "" when the template has no readme. */
export const GetTemplateReadme = (templateId: number) => invoke('GetTemplateReadme', templateId);

// Sign-in and account

export const StartOAuthFlow = (provider: string) => nothing(invoke('StartOAuthFlow', provider));
export const LoginWithGoogle = () => nothing(invoke('LoginWithGoogle'));
export const LoginWithMicrosoft = () => nothing(invoke('LoginWithMicrosoft'));
export const GetAuthStatus = () => invoke('GetAuthStatus');
export const Logout = () => nothing(invoke('Logout'));
export const GetPortalContext = async () =>
  normalizePortalContext(await invoke('GetPortalContext'));
export const SwitchOrg = (organizationId: string) => nothing(invoke('SwitchOrg', organizationId));
export const GetThemePreference = () => invoke('GetThemePreference');
export const SetThemePreference = (theme: string) => nothing(invoke('SetThemePreference', theme));
export const EnsureAPIToken = () => invoke('EnsureAPIToken');
export const GetAPITokens = () => list(invoke('GetAPITokens'));
export const CreateNewAPIToken = (daysValid: number) => invoke('CreateNewAPIToken', daysValid);
export const DeleteAPIToken = (tokenId: string) => nothing(invoke('DeleteAPIToken', tokenId));

// Feedback and error reports

export const SendFeedback = (message: string) => nothing(invoke('SendFeedback', message));
/** How often this fingerprint has been recorded, this time included. */
export const RecordErrorFingerprint = (fingerprint: string) =>
  invoke('RecordErrorFingerprint', fingerprint);
export const ClearErrorFingerprints = () => nothing(invoke('ClearErrorFingerprints'));

// Project directories and installation

export const CheckProjectDir = (projectName: string) => invoke('CheckProjectDir', projectName);
export const RemoveProjectDir = (path: string) => nothing(invoke('RemoveProjectDir', path));
export const RemoveEmptyProjectDir = (path: string) =>
  nothing(invoke('RemoveEmptyProjectDir', path));
export const PrepareInstallation = async (templateId: number, projectName: string) =>
  normalizeInstallPreview(await invoke('PrepareInstallation', templateId, projectName));
export const PrepareExistingProject = async (templateId: number, directory: string) =>
  normalizeInstallPreview(await invoke('PrepareExistingProject', templateId, directory));
export const StartInstallation = (values: Record<string, string>) =>
  nothing(invoke('StartInstallation', values));
export const CancelInstallation = () => nothing(invoke('CancelInstallation'));
/** Opens a run's full log (the `logFile` of its completion) in the system's viewer. */
export const OpenRunLog = (path: string) => nothing(invoke('OpenRunLog', path));

// Code tools and Cowork

export const GetCodeTools = () => list(invoke('GetCodeTools'));
export const RunCodeTool = (toolKey: string, projectDir: string) =>
  list(invoke('RunCodeTool', toolKey, projectDir));
export const CancelCodeTool = () => nothing(invoke('CancelCodeTool'));
export const PrepareCoworkInstallation = (templateId: number, projectName: string) =>
  invoke('PrepareCoworkInstallation', templateId, projectName);
export const PrepareCoworkExistingProject = (templateId: number, directory: string) =>
  invoke('PrepareCoworkExistingProject', templateId, directory);
export const OpenCowork = (projectDir: string, prompt: string, slug: string) =>
  nothing(invoke('OpenCowork', projectDir, prompt, slug));

// Processes and recent projects

export const GetTrackedProcesses = () => list(invoke('GetTrackedProcesses'));
export const KillAllProcesses = () => nothing(invoke('KillAllProcesses'));
export const KillProjectProcesses = (projectDir: string) =>
  nothing(invoke('KillProjectProcesses', projectDir));
export const GetRecentProjects = () => list(invoke('GetRecentProjects'));
export const AddRecentProject = (path: string, name: string) =>
  nothing(invoke('AddRecentProject', path, name));
