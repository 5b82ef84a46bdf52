// Typed stubs of the back-end's bound operations, in the back-end's names and argument order.
// Operations that answer with a list resolve with [] when the back-end sends null.

import { call } from './backend';
import {
  listOrEmpty,
  normalizeInstallPreview,
  normalizePortalContext,
  type APIToken,
  type AuthStatus,
  type CheckDirResult,
  type CodeToolInfo,
  type CoworkInstallResult,
  type InstallPreview,
  type PortalContext,
  type ProcessInfo,
  type RecentProject,
  type StepSummary,
  type Template,
} from './records';

const nothing = async (pending: Promise<unknown>): Promise<void> => {
  await pending;
};
const list = async <T>(pending: Promise<T[] | null>): Promise<T[]> => listOrEmpty(await pending);

// Settings and environment

export const GetSetting = (key: string) => call<string>('GetSetting', key);
export const SetSetting = (key: string, value: string) => nothing(call('SetSetting', key, value));
export const GetDevHomeDir = () => call<string>('GetDevHomeDir');
export const SetDevHomeDir = (path: string) => nothing(call('SetDevHomeDir', path));
/** The chosen folder, or "" when the chooser was cancelled. */
export const BrowseForDirectory = () => call<string>('BrowseForDirectory');
export const DebugEnv = async (): Promise<Record<string, string>> =>
  (await call<Record<string, string> | null>('DebugEnv')) ?? {};
export const GetAuthServiceURL = () => call<string>('GetAuthServiceURL');
export const SetAuthServiceURL = (url: string) => nothing(call('SetAuthServiceURL', url));

// Templates

export const GetTemplates = () => list(call<Template[] | null>('GetTemplates'));
export const GetTemplate = (templateId: number) => call<Template>('GetTemplate', templateId);
/** SVG text, "" when the template has no icon. */
export const GetTemplateIcon = (templateId: number) => call<string>('GetTemplateIcon', templateId);
/** Markdown text, "" when the template has no readme. */
export const GetTemplateReadme = (templateId: number) =>
  call<string>('GetTemplateReadme', templateId);

// Sign-in and account

export const StartOAuthFlow = (provider: string) => nothing(call('StartOAuthFlow', provider));
export const LoginWithGoogle = () => nothing(call('LoginWithGoogle'));
export const LoginWithMicrosoft = () => nothing(call('LoginWithMicrosoft'));
export const GetAuthStatus = () => call<AuthStatus>('GetAuthStatus');
export const Logout = () => nothing(call('Logout'));
export const GetPortalContext = async () =>
  normalizePortalContext(await call<PortalContext>('GetPortalContext'));
export const SwitchOrg = (organizationId: string) => nothing(call('SwitchOrg', organizationId));
export const GetThemePreference = () => call<string>('GetThemePreference');
export const SetThemePreference = (theme: string) => nothing(call('SetThemePreference', theme));
export const EnsureAPIToken = () => call<string>('EnsureAPIToken');
export const GetAPITokens = () => list(call<APIToken[] | null>('GetAPITokens'));
export const CreateNewAPIToken = (daysValid: number) =>
  call<APIToken>('CreateNewAPIToken', daysValid);
export const DeleteAPIToken = (tokenId: string) => nothing(call('DeleteAPIToken', tokenId));

// Feedback and error reports

export const SendFeedback = (message: string) => nothing(call('SendFeedback', message));
/** How often this fingerprint has been recorded, this time included. */
export const RecordErrorFingerprint = (fingerprint: string) =>
  call<number>('RecordErrorFingerprint', fingerprint);
export const ClearErrorFingerprints = () => nothing(call('ClearErrorFingerprints'));

// Project directories and installation

export const CheckProjectDir = (projectName: string) =>
  call<CheckDirResult>('CheckProjectDir', projectName);
export const RemoveProjectDir = (path: string) => nothing(call('RemoveProjectDir', path));
export const PrepareInstallation = async (templateId: number, projectName: string) =>
  normalizeInstallPreview(
    await call<InstallPreview>('PrepareInstallation', templateId, projectName),
  );
export const PrepareExistingProject = async (templateId: number, directory: string) =>
  normalizeInstallPreview(
    await call<InstallPreview>('PrepareExistingProject', templateId, directory),
  );
export const StartInstallation = (values: Record<string, string>) =>
  nothing(call('StartInstallation', values));
export const CancelInstallation = () => nothing(call('CancelInstallation'));

// Code tools and Cowork

export const GetCodeTools = () => list(call<CodeToolInfo[] | null>('GetCodeTools'));
export const RunCodeTool = (toolKey: string, projectDir: string) =>
  list(call<StepSummary[] | null>('RunCodeTool', toolKey, projectDir));
export const CancelCodeTool = () => nothing(call('CancelCodeTool'));
export const PrepareCoworkInstallation = (templateId: number, projectName: string) =>
  call<CoworkInstallResult>('PrepareCoworkInstallation', templateId, projectName);
export const PrepareCoworkExistingProject = (templateId: number, directory: string) =>
  call<CoworkInstallResult>('PrepareCoworkExistingProject', templateId, directory);
export const OpenCowork = (projectDir: string, prompt: string, slug: string) =>
  nothing(call('OpenCowork', projectDir, prompt, slug));

// Processes and recent projects

export const GetTrackedProcesses = () => list(call<ProcessInfo[] | null>('GetTrackedProcesses'));
export const KillAllProcesses = () => nothing(call('KillAllProcesses'));
export const KillProjectProcesses = (projectDir: string) =>
  nothing(call('KillProjectProcesses', projectDir));
export const GetRecentProjects = () => list(call<RecentProject[] | null>('GetRecentProjects'));
export const AddRecentProject = (path: string, name: string) =>
  nothing(call('AddRecentProject', path, name));
