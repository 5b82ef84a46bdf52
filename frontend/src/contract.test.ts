// The page's events and records against the back-end's contract (contract.json, which the
// back-end's build checks is current). The lists below are the page's interfaces at run time:
// the compiler holds each list to exactly the keys of its interface, and the tests hold the
// lists to the back-end's.

import { describe, expect, it } from 'vitest';
import contract from './contract.json';
import type {
  APIToken,
  AuthStatus,
  BackendEventName,
  BackendEvents,
  CheckDirResult,
  CodeToolInfo,
  CoworkInstallResult,
  EnvVarSummary,
  InstallCompleteEvent,
  InstallPreview,
  Membership,
  OrgInfo,
  PortalContext,
  PortalUser,
  ProcessInfo,
  RecentProject,
  RunLogEvent,
  ServerReadyEvent,
  StepEvent,
  StepResult,
  StepSummary,
  Template,
  UserContext,
} from './records';
import { settingKeys } from './settingKeys';

type Unlisted<T, K extends readonly PropertyKey[]> = Exclude<keyof T, K[number]>;

/** The keys of `T` at run time: the compiler refuses a list that leaves one out. */
function keysOf<T>() {
  return <const K extends readonly (keyof T & string)[]>(
    keys: K & ([Unlisted<T, K>] extends [never] ? unknown : { unlisted: Unlisted<T, K> }),
  ): readonly string[] => keys;
}

interface PageRecords {
  Template: Template;
  RecentProject: RecentProject;
  CheckDirResult: CheckDirResult;
  InstallPreview: InstallPreview;
  EnvVarSummary: EnvVarSummary;
  StepSummary: StepSummary;
  StepEvent: StepEvent;
  StepResult: StepResult;
  InstallCompleteEvent: InstallCompleteEvent;
  RunLogEvent: RunLogEvent;
  ServerReadyEvent: ServerReadyEvent;
  CodeToolInfo: CodeToolInfo;
  CoworkInstallResult: CoworkInstallResult;
  ProcessInfo: ProcessInfo;
  AuthStatus: AuthStatus;
  UserContext: UserContext;
  PortalContext: PortalContext;
  PortalUser: PortalUser;
  Membership: Membership;
  OrgInfo: OrgInfo;
  APIToken: APIToken;
}

const pageRecordKeys: { [N in keyof PageRecords]: readonly string[] } = {
  Template: keysOf<Template>()([
    'id',
    'slug',
    'name',
    'iconSvg',
    'iconUrl',
    'description',
    'readmeMarkdown',
    'readmeUrl',
    'repoUrl',
    'bootstrapUrl',
    'coworkPromptUrl',
    'templatePath',
    'category',
    'createdAt',
    'updatedAt',
  ]),
  RecentProject: keysOf<RecentProject>()(['path', 'name', 'openedAt']),
  CheckDirResult: keysOf<CheckDirResult>()(['exists', 'path', 'hasTaskFile']),
  InstallPreview: keysOf<InstallPreview>()(['projectDir', 'envVars', 'steps']),
  EnvVarSummary: keysOf<EnvVarSummary>()(['name', 'description', 'default', 'required', 'secret']),
  StepSummary: keysOf<StepSummary>()([
    'id',
    'name',
    'type',
    'mode',
    'depends_on',
    'tool',
    'platforms',
  ]),
  StepEvent: keysOf<StepEvent>()([
    'type',
    'step_id',
    'step_name',
    'status',
    'output',
    'error',
    'timestamp',
  ]),
  StepResult: keysOf<StepResult>()([
    'step_id',
    'step_name',
    'status',
    'exit_code',
    'error',
    'duration',
    'network_error',
  ]),
  InstallCompleteEvent: keysOf<InstallCompleteEvent>()([
    'success',
    'error',
    'steps',
    'duration',
    'logFile',
  ]),
  RunLogEvent: keysOf<RunLogEvent>()(['logFile']),
  ServerReadyEvent: keysOf<ServerReadyEvent>()(['step_id', 'port', 'url']),
  CodeToolInfo: keysOf<CodeToolInfo>()(['key', 'displayName', 'description']),
  CoworkInstallResult: keysOf<CoworkInstallResult>()(['projectDir', 'prompt', 'slug']),
  ProcessInfo: keysOf<ProcessInfo>()(['pid', 'stepName', 'projectDir', 'port', 'startedAt', 'url']),
  AuthStatus: keysOf<AuthStatus>()(['isAuthenticated', 'user']),
  UserContext: keysOf<UserContext>()(['user_id', 'email', 'name', 'organization_id', 'org_role']),
  PortalContext: keysOf<PortalContext>()(['user', 'memberships', 'default_org_id']),
  PortalUser: keysOf<PortalUser>()(['id', 'name', 'email']),
  Membership: keysOf<Membership>()(['organization', 'role']),
  OrgInfo: keysOf<OrgInfo>()(['id', 'name', 'slug', 'org_type']),
  APIToken: keysOf<APIToken>()(['id', 'token', 'user_id', 'expires_at', 'is_expired']),
};

/** The name of the page's record that is exactly `P`, or null for an event without payload. */
type RecordNameOf<P> = [P] extends [null]
  ? null
  : {
      [N in keyof PageRecords]: [PageRecords[N]] extends [P]
        ? [P] extends [PageRecords[N]]
          ? N
          : never
        : never;
    }[keyof PageRecords];

/** What each event carries, by record name; the compiler checks it against BackendEvents. */
const pageEventRecords: { [E in BackendEventName]: RecordNameOf<BackendEvents[E]> } = {
  'install:run-log': 'RunLogEvent',
  'install:step-event': 'StepEvent',
  'install:complete': 'InstallCompleteEvent',
  'install:server-ready': 'ServerReadyEvent',
  'openwith:run-log': 'RunLogEvent',
  'openwith:step-event': 'StepEvent',
  'openwith:complete': 'InstallCompleteEvent',
  'openwith:server-ready': 'ServerReadyEvent',
  'auth:changed': null,
};

const sortedKeys = (records: Record<string, readonly string[]>) =>
  Object.fromEntries(Object.entries(records).map(([name, keys]) => [name, [...keys].sort()]));

/** The record a result shape or payload names: "list of X" names X; the plain kinds none. */
function recordIn(shape: string | null): string | null {
  const element = shape?.replace(/^(list of )+/, '') ?? null;
  const kinds = ['void', 'string', 'integer', 'boolean', 'map of string'];
  return element === null || kinds.includes(element) ? null : element;
}

describe("the page's part of the bridge contract", () => {
  it('has every event the back-end sends, each with the same record', () => {
    expect(pageEventRecords).toEqual(contract.events);
  });

  it('declares every record with exactly the keys the back-end writes', () => {
    expect(sortedKeys(pageRecordKeys)).toEqual(sortedKeys(contract.records));
  });

  it('describes every record that an operation returns or an event carries', () => {
    const named = [
      ...contract.operations.map(({ result }) => recordIn(result)),
      ...Object.values(contract.events).map(recordIn),
    ].filter((name) => name !== null);
    expect(named.filter((name) => !(name in contract.records))).toEqual([]);
  });

  it('keeps its settings under the keys the back-end names, none of them a credential', () => {
    const pageKeys = Object.values(settingKeys);
    expect([...pageKeys].sort()).toEqual([...contract.settings.page].sort());
    expect(pageKeys.filter((key) => contract.settings.credentials.includes(key))).toEqual([]);
  });
});
