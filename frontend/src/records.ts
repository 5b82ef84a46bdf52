// Records that cross the bridge, with the back-end's JSON keys. The application's own records
// use lower camel case keys; those of the task engine and of the platform service use snake case.
// An optional key is one the back-end leaves out when its value is empty.

/** A template of the cached catalogue. Times are RFC 3339 text. */
export interface Template {
  id: number;
  slug: string;
  name: string;
  iconSvg: string;
  iconUrl: string;
  description: string;
  readmeMarkdown: string;
  readmeUrl: string;
  repoUrl: string;
  bootstrapUrl: string;
  coworkPromptUrl: string;
  templatePath: string;
  category: string;
  createdAt: string;
  updatedAt: string;
}

export interface RecentProject {
  path: string;
  name: string;
  /** RFC 3339 text. */
  openedAt: string;
}

export interface CheckDirResult {
  exists: boolean;
  path: string;
  hasTaskFile: boolean;
}

export type StepType = 'command' | 'tool_check' | 'write_env';
export type StepMode = '' | 'foreground' | 'background' | 'terminal';
export type StepStatus = 'running' | 'success' | 'failed' | 'skipped';
export type EventType = 'status' | 'stdout' | 'stderr' | 'error' | 'warning' | 'notice' | 'debug';

/** One report of the task engine during a run. */
export interface StepEvent {
  type: EventType;
  /** Empty for events that belong to no step. */
  step_id: string;
  /** Empty for output lines and messages. */
  step_name: string;
  /** Set on "status" events only. */
  status?: StepStatus;
  output?: string;
  error?: string;
  /** RFC 3339 text. */
  timestamp: string;
}

/** The outcome of one step. */
export interface StepResult {
  step_id: string;
  step_name: string;
  status: StepStatus;
  /** -1 for failures other than a non-zero exit, and for skipped steps. */
  exit_code: number;
  error?: string;
  /** Nanoseconds. */
  duration: number;
  network_error?: boolean;
}

export interface StepSummary {
  id: string;
  name: string;
  type: StepType;
  mode?: StepMode;
  depends_on?: string[];
  tool?: string;
  platforms?: string[];
}

export interface EnvVarSummary {
  name: string;
  description?: string;
  default?: string;
  required: boolean;
  /** The value is hidden wherever a run reports it; the page does not show it either. */
  secret?: boolean;
}

export interface InstallPreview {
  projectDir: string;
  envVars: EnvVarSummary[];
  steps: StepSummary[];
}

/** Payload of "install:complete". `duration` is duration text such as "1m30s". */
export interface InstallCompleteEvent {
  success: boolean;
  error?: string;
  steps: StepResult[];
  duration: string;
  /** Absolute path of the run's full log; left out when the run wrote none. */
  logFile?: string;
}

/** Payload of "install:run-log" and "openwith:run-log", sent before a run's first step event. */
export interface RunLogEvent {
  /** Absolute path of the file the run's complete output goes to. */
  logFile: string;
}

/**
 * Payload of "install:server-ready" and "openwith:server-ready": the development server a
 * background step started accepts connections on its port. It may come after the run's completion.
 */
export interface ServerReadyEvent {
  step_id: string;
  port: number;
  /** The address to open in a browser, "http://localhost:PORT/". */
  url: string;
}

export interface CodeToolInfo {
  key: string;
  displayName: string;
  description: string;
}

/** Payload of "openwith:complete". */
export interface OpenWithCompleteEvent {
  success: boolean;
  error?: string;
  steps: StepResult[];
  duration: string;
  /** Absolute path of the run's full log; left out when the run wrote none. */
  logFile?: string;
}

export interface CoworkInstallResult {
  projectDir: string;
  prompt: string;
  slug: string;
}

export interface ProcessInfo {
  pid: number;
  stepName: string;
  projectDir: string;
  port?: string;
  /** Local clock time, "HH:MM:SS". */
  startedAt: string;
  /** The address of its server, once its port has answered. */
  url?: string;
}

export interface UserContext {
  user_id: string;
  email: string;
  name: string;
  organization_id: string;
  org_role: string;
}

export interface AuthStatus {
  isAuthenticated: boolean;
  user?: UserContext;
}

export interface PortalUser {
  id: string;
  name: string;
  email: string;
}

export interface OrgInfo {
  id: string;
  name: string;
  slug: string;
  org_type: string;
}

export interface Membership {
  organization: OrgInfo;
  role: string;
}

export interface PortalContext {
  user: PortalUser;
  memberships: Membership[];
  default_org_id: string;
}

export interface APIToken {
  id: string;
  token: string;
  user_id: string;
  /** Unix time in seconds. */
  expires_at: number;
  is_expired: boolean;
}

export type ThemeMode = 'light' | 'dark' | 'system';

/** Events the back-end pushes, by name, with their payloads. */
export interface BackendEvents {
  'install:run-log': RunLogEvent;
  'install:step-event': StepEvent;
  'install:complete': InstallCompleteEvent;
  'install:server-ready': ServerReadyEvent;
  'openwith:run-log': RunLogEvent;
  'openwith:step-event': StepEvent;
  'openwith:complete': OpenWithCompleteEvent;
  'openwith:server-ready': ServerReadyEvent;
  'auth:changed': null;
}

export type BackendEventName = keyof BackendEvents;
