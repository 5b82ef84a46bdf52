// The back-end that the page talks to in these tests: the reference platform and the dev bridge
// started against it, each with a home and configuration directory of its own, once per worker.

import { test as base, type ConsoleMessage, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const devserverPath =
  process.env.MORVEK_DEVSERVER ?? path.join(repo, 'build/app/shell/devserver/morvek-devserver');
const platformPath =
  process.env.MORVEK_REFERENCE_PLATFORM ??
  path.join(repo, 'build/devtools/reference-platform/morvek-reference-platform');

export interface Services {
  /** The dev bridge's address line: its origin with `/?token=TOKEN`. */
  pageURL: string;
  /** The dev bridge's origin, `http://127.0.0.1:PORT`. */
  origin: string;
  token: string;
  /** The reference platform's origin, `http://127.0.0.1:PORT`: the account side and its controls. */
  platformURL: string;
  /** The development home the back-end creates projects in (empty at the start). */
  devHome: string;
  /**
   * Where the stand-in coding tools (`code`, `cursor`, first on the back-end's login PATH) write
   * one line per launch: the directory they were started in, a tab, and their arguments.
   */
  toolLaunches: string;
}

/** A template the tests add to the platform's samples (see `testTemplates`). */
export interface AddedTemplate {
  id: string;
  name: string;
  description?: string;
  category?: string;
  bootstrap?: string;
  bootstrap_status?: number;
  /** The icon.svg and README.md the platform serves for it, instead of plain stand-ins. */
  icon?: string;
  readme?: string;
}

/**
 * Templates of the tests' own, in the manifest next to the samples: the program reads the
 * manifest when it starts, so they are added before the dev bridge starts, and again after every
 * reset of the platform (which forgets them) so that their task files stay downloadable.
 */
export const testTemplates: AddedTemplate[] = [
  {
    id: 'e2e-slow',
    name: 'Slow Steps',
    description: 'Waits long enough to be cancelled.',
    bootstrap: [
      'version: "1"',
      'steps:',
      '  - id: wait',
      '    name: Wait a minute',
      '    type: command',
      '    run: echo waiting && sleep 60',
      '  - id: after',
      '    name: Say done',
      '    type: command',
      '    depends_on: [wait]',
      '    run: echo done',
      '',
    ].join('\n'),
  },
  {
    // Words longer than a card is wide: the card must wrap them, not grow into its neighbour.
    id: 'e2e-long-words',
    name: 'Averyverylongtemplatenamewithoutasinglespaceanywhereinitthatgoesonandonandon',
    description: 'Adescriptionthatneverpausesforbreathbecauseithasnospacesatall'.repeat(2),
    bootstrap: [
      'version: "1"',
      'steps:',
      '  - id: hello',
      '    type: command',
      '    run: echo hello',
      '',
    ].join('\n'),
  },
  {
    id: 'e2e-chatty',
    name: 'Chatty Step',
    description: 'Prints a numbered line ten times a second for a minute.',
    bootstrap: [
      'version: "1"',
      'steps:',
      '  - id: chatter',
      '    name: Print lines',
      '    type: command',
      '    run: for i in $(seq 1 600); do echo "line $i"; sleep 0.1; done',
      '',
    ].join('\n'),
  },
  {
    // A task file the engine refuses, so preparing ends on the error screen with a long message.
    id: 'e2e-bad-mode',
    name: 'Bad Mode',
    description: 'Its task file names a step mode that does not exist.',
    bootstrap: [
      'version: "1"',
      'steps:',
      '  - id: serve',
      '    name: Serve',
      '    type: command',
      '    run: echo serving',
      '    mode: sideways',
      '',
    ].join('\n'),
  },
  {
    id: 'e2e-two-line-output',
    name: 'Ghost Tool',
    description: 'Fails in a step whose output holds an entry of two lines.',
    bootstrap: [
      'version: "1"',
      'tools:',
      '  ghost:',
      '    check:',
      '      linux: "false"',
      '    install:',
      '      linux: "true"',
      // The install directory's name holds a line break, and so does the line that reports
      // it added to PATH; the tool is still not there afterwards, so the step fails.
      '    bin_path: "/nonexistent/ghost\\nbin"',
      'steps:',
      '  - id: ghost',
      '    name: Install the ghost tool',
      '    type: tool_check',
      '    tool: ghost',
      '',
    ].join('\n'),
  },
];

async function addTestTemplates(platformURL: string, extra: AddedTemplate[]): Promise<void> {
  for (const template of [...testTemplates, ...extra]) {
    const response = await fetch(`${platformURL}/__ref/templates`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(template),
    });
    if (!response.ok) throw new Error(`/__ref/templates answered ${response.status}`);
  }
}

/**
 * Stand-ins for the coding tools this machine does not have, in `home/bin`, which the home's
 * login profile puts first on the PATH that the back-end takes from the login shell. Each answers
 * its version check and records every other start in `launches`.
 */
async function installStandInTools(home: string, launches: string): Promise<void> {
  const bin = path.join(home, 'bin');
  await mkdir(bin);
  for (const tool of ['code', 'cursor']) {
    const script = [
      '#!/bin/sh',
      `[ "$1" = --version ] && { echo "${tool} 1.0.0 (stand-in)"; exit 0; }`,
      `printf '%s\t%s\n' "$PWD" "$*" >>'${launches}'`,
      '',
    ].join('\n');
    await writeFile(path.join(bin, tool), script);
    await chmod(path.join(bin, tool), 0o755);
  }
  await writeFile(path.join(home, '.profile'), 'PATH="$HOME/bin:$PATH"\n');
}

interface Started {
  child: ChildProcess;
  url: string;
  /** What the program wrote on standard error, for failure messages. */
  stderr: () => string;
}

const running = new Set<ChildProcess>();
// Should the worker die without its teardown, take the servers along.
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

/** Starts a program and resolves with the URL of its "... listening on URL" line. */
function startServer(program: string, env: NodeJS.ProcessEnv): Promise<Started> {
  const child = spawn(program, ['--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  running.add(child);
  child.on('exit', () => running.delete(child));
  let stderr = '';
  child.stderr!.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  const describe = () => `${path.basename(program)}: ${stderr.trim() || '(no output on stderr)'}`;

  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.on('line', (line) => {
      const match = / listening on (http\S+)$/.exec(line);
      if (match) resolve({ child, url: match[1], stderr: () => stderr });
    });
    child.on('error', (error) => reject(new Error(`cannot start ${program}: ${error.message}`)));
    child.on('exit', (code, signal) =>
      reject(new Error(`ended before listening (${signal ?? `status ${code}`}); ${describe()}`)),
    );
  });
}

/** Ends a server with SIGTERM and insists on a clean exit (status 0). */
async function stopServer(name: string, server: Started): Promise<void> {
  const { child } = server;
  if (child.exitCode !== null || child.signalCode !== null) {
    throw new Error(`${name} ended during the tests (${child.signalCode ?? child.exitCode})`);
  }
  const exited = new Promise<[number | null, NodeJS.Signals | null]>((resolve) =>
    child.once('exit', (code, signal) => resolve([code, signal])),
  );
  child.kill('SIGTERM');
  // A guard against a hang, not a measurement: a stuck server must not outlive the run.
  const guard = setTimeout(() => child.kill('SIGKILL'), 15_000);
  const [code, signal] = await exited;
  clearTimeout(guard);
  if (code !== 0) {
    throw new Error(
      `${name} did not stop cleanly on SIGTERM (${signal ?? `status ${code}`}): ${server.stderr()}`,
    );
  }
}

/** Errors the page reported: console errors (policy violations among them) and uncaught ones. */
export function collectPageErrors(page: Page): string[] {
  const errors: string[] = [];
  page.on('console', (message: ConsoleMessage) => {
    if (message.type() === 'error') errors.push(`console: ${message.text()}`);
  });
  page.on('pageerror', (error) => errors.push(`uncaught: ${error.message}`));
  return errors;
}

export const test = base.extend<
  { pageErrors: string[]; signedOut: void },
  { services: Services; extraTemplates: AddedTemplate[] }
>({
  // Templates a test file adds to the manifest for its own worker (`test.use`), besides
  // `testTemplates`.
  extraTemplates: [[], { scope: 'worker', option: true }],

  services: [
    async ({ extraTemplates }, use) => {
      const home = await mkdtemp(path.join(tmpdir(), 'morvek-e2e-'));
      const started: [string, Started][] = [];
      try {
        const platform = await startServer(platformPath, process.env);
        started.push(['the reference platform', platform]);
        await addTestTemplates(platform.url, extraTemplates);

        const toolLaunches = path.join(home, 'tool-launches.txt');
        await installStandInTools(home, toolLaunches);
        const configHome = path.join(home, '.config');
        await mkdir(configHome);
        const devserver = await startServer(devserverPath, {
          ...process.env,
          HOME: home,
          XDG_CONFIG_HOME: configHome,
          XDG_STATE_HOME: path.join(home, '.local', 'state'),
          MORVEK_TEMPLATES_URL: `${platform.url}/templates.json`,
          // No session bus: the user's own keyring stays out of the tests.
          DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
        });
        started.push(['the dev bridge', devserver]);

        const address = new URL(devserver.url);
        const services: Services = {
          pageURL: devserver.url,
          origin: address.origin,
          token: address.searchParams.get('token') ?? '',
          platformURL: platform.url,
          devHome: path.join(home, 'Developer'),
          toolLaunches,
        };
        // A fresh home talks to the built-in platform address; these tests sign in locally.
        await expectBridge(services, 'SetAuthServiceURL', platform.url);
        await expectBridge(services, 'SetDevHomeDir', services.devHome);
        await use(services);
      } finally {
        // The bridge first: it may still be talking to the platform.
        const failures: unknown[] = [];
        for (const [name, server] of started.reverse()) {
          await stopServer(name, server).catch((error: unknown) => failures.push(error));
        }
        await rm(home, { recursive: true, force: true });
        if (failures.length > 0) throw failures[0];
      }
    },
    { scope: 'worker', timeout: 60_000 },
  ],

  pageErrors: async ({ page }, use) => {
    await use(collectPageErrors(page));
  },

  // The back-end lives for the whole worker: every test starts signed out, on a platform that
  // has forgotten the previous test's requests, tokens, feedback and planned failures.
  signedOut: [
    async ({ services, extraTemplates }, use) => {
      await expectBridge(services, 'Logout');
      await platformControl(services, 'reset', {});
      await addTestTemplates(services.platformURL, extraTemplates);
      await use();
    },
    { auto: true },
  ],
});

export { expect } from '@playwright/test';

/** Calls a back-end operation directly, as the page would. */
export async function callBridge(
  services: Services,
  method: string,
  ...args: unknown[]
): Promise<{ ok: boolean; result?: unknown; error?: string }> {
  const response = await fetch(`${services.origin}/__bridge/call`, {
    method: 'POST',
    headers: { 'X-Morvek-Token': services.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ method, args }),
  });
  return (await response.json()) as { ok: boolean; result?: unknown; error?: string };
}

/** Calls a back-end operation that must succeed, and gives its result. */
export async function expectBridge(
  services: Services,
  method: string,
  ...args: unknown[]
): Promise<unknown> {
  const reply = await callBridge(services, method, ...args);
  if (!reply.ok) throw new Error(`${method} failed: ${reply.error}`);
  return reply.result;
}

/** The URLs the back-end asked the system browser to open, oldest first. */
export async function openedURLs(services: Services): Promise<string[]> {
  const response = await fetch(`${services.origin}/__shell/opened`, {
    headers: { 'X-Morvek-Token': services.token },
  });
  if (!response.ok) throw new Error(`/__shell/opened answered ${response.status}`);
  return (await response.json()) as string[];
}

/** Sets the folder chooser's next answer ("" = the user cancelled). */
export async function chooseDirectoryNext(services: Services, directory: string): Promise<void> {
  const response = await fetch(`${services.origin}/__shell/next-directory`, {
    method: 'POST',
    headers: { 'X-Morvek-Token': services.token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: directory }),
  });
  if (!response.ok) throw new Error(`/__shell/next-directory answered ${response.status}`);
}

/** A request the reference platform answered, as its log shows it. */
export interface PlatformRequest {
  method: string;
  path: string;
  status: number;
}

/** A planned failure: the next `count` requests with this method and path get `status`. */
export interface PlannedFailure {
  method: string;
  path: string;
  status: number;
  count?: number;
}

interface PlatformControls {
  feedback: { body: undefined; answer: string[] };
  requests: { body: undefined; answer: PlatformRequest[] };
  fail: { body: PlannedFailure; answer: unknown };
  reset: { body: Record<string, never>; answer: unknown };
}

/** One of the reference platform's `/__ref/` controls: a GET without a body, else a POST. */
export async function platformControl<Name extends keyof PlatformControls>(
  services: Services,
  name: Name,
  body?: PlatformControls[Name]['body'],
): Promise<PlatformControls[Name]['answer']> {
  const response = await fetch(`${services.platformURL}/__ref/${name}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`/__ref/${name} answered ${response.status}`);
  return (await response.json()) as PlatformControls[Name]['answer'];
}

/** Where the tests put their screenshots (build/screenshots/, not committed). */
export async function screenshotPath(name: string): Promise<string> {
  const directory = path.join(repo, 'build/screenshots');
  await mkdir(directory, { recursive: true });
  return path.join(directory, name);
}
