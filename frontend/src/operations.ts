// The back-end's operations: for each, the kinds of its arguments and the shape of its result,
// in the back-end's own words. The back-end writes the same table from the signatures of the
// functions that implement the operations into contract.json (kept in git; a test of its build
// fails while the file is stale), and operations.test.ts compares the two, so that a renamed
// operation, a changed argument or a different result fails the page's tests instead of a call
// at run time.
//
// Every call goes through `invokeOn`, whose argument and result types come from this one table.

import type { Backend } from './backend';
import type {
  APIToken,
  AuthStatus,
  CheckDirResult,
  CodeToolInfo,
  CoworkInstallResult,
  InstallPreview,
  PortalContext,
  ProcessInfo,
  RecentProject,
  StepSummary,
  Template,
} from './records';

/** What an argument may be. */
interface ArgTypes {
  text: string;
  integer: number;
  textMap: Record<string, string>;
}
type ArgKind = keyof ArgTypes;

/**
 * Result shapes by the back-end's names for them. A list the back-end sent as null arrives as []
 * (the transport fills it in, see nullLists.ts).
 */
interface ResultTypes {
  void: void;
  string: string;
  integer: number;
  boolean: boolean;
  'map of string': Record<string, string>;
  Template: Template;
  'list of Template': Template[];
  'list of RecentProject': RecentProject[];
  CheckDirResult: CheckDirResult;
  InstallPreview: InstallPreview;
  'list of CodeToolInfo': CodeToolInfo[];
  'list of StepSummary': StepSummary[];
  CoworkInstallResult: CoworkInstallResult;
  'list of ProcessInfo': ProcessInfo[];
  AuthStatus: AuthStatus;
  PortalContext: PortalContext;
  APIToken: APIToken;
  'list of APIToken': APIToken[];
}
export type ResultName = keyof ResultTypes;

interface OperationEntry {
  readonly args: readonly ArgKind[];
  readonly result: ResultName;
}

const op = <const A extends readonly ArgKind[], const R extends ResultName>(
  args: A,
  result: R,
) => ({
  args,
  result,
});

/** Every operation, in the back-end's table order. */
export const operationTable = {
  // Settings and environment
  GetSetting: op(['text'], 'string'),
  SetSetting: op(['text', 'text'], 'void'),
  GetDevHomeDir: op([], 'string'),
  SetDevHomeDir: op(['text'], 'void'),
  BrowseForDirectory: op([], 'string'),
  DebugEnv: op([], 'map of string'),
  GetAuthServiceURL: op([], 'string'),
  SetAuthServiceURL: op(['text'], 'void'),
  // Templates
  GetTemplates: op([], 'list of Template'),
  GetTemplate: op(['integer'], 'Template'),
  GetTemplateIcon: op(['integer'], 'string'),
  GetTemplateReadme: op(['integer'], 'string'),
  // Sign-in, account, feedback and error reports
  StartOAuthFlow: op(['text'], 'void'),
  LoginWithGoogle: op([], 'void'),
  LoginWithMicrosoft: op([], 'void'),
  GetAuthStatus: op([], 'AuthStatus'),
  Logout: op([], 'void'),
  GetPortalContext: op([], 'PortalContext'),
  SwitchOrg: op(['text'], 'void'),
  GetThemePreference: op([], 'string'),
  SetThemePreference: op(['text'], 'void'),
  EnsureAPIToken: op([], 'string'),
  GetAPITokens: op([], 'list of APIToken'),
  CreateNewAPIToken: op(['integer'], 'APIToken'),
  DeleteAPIToken: op(['text'], 'void'),
  SendFeedback: op(['text'], 'void'),
  RecordErrorFingerprint: op(['text'], 'integer'),
  ClearErrorFingerprints: op([], 'void'),
  // Project directories and installation
  CheckProjectDir: op(['text'], 'CheckDirResult'),
  RemoveProjectDir: op(['text'], 'void'),
  RemoveEmptyProjectDir: op(['text'], 'void'),
  PrepareInstallation: op(['integer', 'text'], 'InstallPreview'),
  PrepareExistingProject: op(['integer', 'text'], 'InstallPreview'),
  StartInstallation: op(['textMap'], 'void'),
  CancelInstallation: op([], 'void'),
  // Code tools and Cowork
  GetCodeTools: op([], 'list of CodeToolInfo'),
  RunCodeTool: op(['text', 'text'], 'list of StepSummary'),
  CancelCodeTool: op([], 'void'),
  PrepareCoworkInstallation: op(['integer', 'text'], 'CoworkInstallResult'),
  PrepareCoworkExistingProject: op(['integer', 'text'], 'CoworkInstallResult'),
  OpenCowork: op(['text', 'text', 'text'], 'void'),
  // Processes, recent projects and the runs' logs
  GetTrackedProcesses: op([], 'list of ProcessInfo'),
  KillAllProcesses: op([], 'void'),
  KillProjectProcesses: op(['text'], 'void'),
  GetRecentProjects: op([], 'list of RecentProject'),
  AddRecentProject: op(['text', 'text'], 'void'),
  OpenRunLog: op(['text'], 'void'),
  OpenServerURL: op(['text'], 'void'),
} satisfies Record<string, OperationEntry>;

export type OperationName = keyof typeof operationTable;
type EntryOf<K extends OperationName> = (typeof operationTable)[K];
type ArgTuple<A extends readonly ArgKind[]> = { -readonly [I in keyof A]: ArgTypes[A[I]] };

/** The arguments of an operation, in order. */
export type OperationArgs<K extends OperationName> = ArgTuple<EntryOf<K>['args']>;
/** What an operation resolves with. */
export type OperationResult<K extends OperationName> = ResultTypes[EntryOf<K>['result']];

/** Calls an operation over the given connection; rejects with the back-end's message text. */
export function invokeOn<K extends OperationName>(
  connection: Backend,
  name: K,
  ...args: OperationArgs<K>
): Promise<OperationResult<K>> {
  return connection.call<OperationResult<K>>(name, ...args);
}
