// How the page copes with a step that prints 100,000 lines, and one that prints 1,000,000, while
// its output panel is open: the long tasks (> 50 ms) of the page's main thread while the lines
// arrive, the time from the page receiving "install:complete" to "Installation complete" on
// screen, the whole run's time, the page's peak JavaScript heap and the dev bridge's peak
// resident memory. Each run is traced (only the timeline's tasks, which costs the page little)
// for the thread CPU time of its tasks: on a shared, busy machine a task's wall time is mostly
// waiting for a core, its CPU time the page's own work. The aims: no task over 100 ms with 100,000 lines; no task over 250 ms and a
// heap under 300 MiB with 1,000,000.
//
//   cd tests/e2e && NODE_PATH=$PWD/node_modules ../../scripts/in-private-network \
//     npx --no-install playwright test -c ../../bench/playwright.bench.config.ts
//
// Environment: LIVE_OUTPUT_RUNS (runs of 100,000 lines, default 5), LIVE_OUTPUT_MILLION_RUNS (runs
// of 1,000,000 lines, default 1; 0 leaves the case out), LIVE_OUTPUT_JSON=FILE writes the figures
// as JSON, LIVE_OUTPUT_TRACE=FILE records a Chromium trace, with the JavaScript profiler's
// samples, of the first run (for finding where the time goes; starting the profiler is itself a
// long task of that run; LIVE_OUTPUT_TRACE_CATEGORIES=A,B,... records those categories instead),
// LIVE_OUTPUT_LINES=N runs only N lines LIVE_OUTPUT_RUNS times (aims as
// for the nearer case), LIVE_OUTPUT_BURST=N pauses 10 ms after every N lines (0, the default,
// prints them at once). NODE_PATH lets this file find tests/e2e's
// Playwright. The programs come from build/
// (MORVEK_DEVSERVER, MORVEK_REFERENCE_PLATFORM and MORVEK_CHROMIUM override them, as in
// scripts/e2e). A timing is printed, never asserted.

import { expect, test, type Locator, type Page } from '@playwright/test';
import { spawn, type ChildProcess } from 'node:child_process';
import { closeSync, existsSync, openSync } from 'node:fs';
import { mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';

const repo = path.resolve(__dirname, '..');
const devserverPath =
  process.env.MORVEK_DEVSERVER ?? path.join(repo, 'build/app/shell/devserver/morvek-devserver');
const platformPath =
  process.env.MORVEK_REFERENCE_PLATFORM ??
  path.join(repo, 'build/devtools/reference-platform/morvek-reference-platform');

/** A number of lines, how often to print them, and what the page aims at meanwhile. */
interface BenchCase {
  lines: number;
  runs: number;
  /** No task of the page's main thread over this while the lines arrive. */
  aimMs: number;
  /** The page's JavaScript heap stays under this, when there is such an aim. */
  heapAimMiB: number | null;
}

const RUNS = Number(process.env.LIVE_OUTPUT_RUNS ?? '5');
const MILLION_RUNS = Number(process.env.LIVE_OUTPUT_MILLION_RUNS ?? '1');
const ONLY_LINES = process.env.LIVE_OUTPUT_LINES ? Number(process.env.LIVE_OUTPUT_LINES) : null;
const cases: BenchCase[] =
  ONLY_LINES === null
    ? [
        { lines: 100_000, runs: RUNS, aimMs: 100, heapAimMiB: null },
        { lines: 1_000_000, runs: MILLION_RUNS, aimMs: 250, heapAimMiB: 300 },
      ].filter((bench) => bench.runs > 0)
    : [
        ONLY_LINES > 100_000
          ? { lines: ONLY_LINES, runs: RUNS, aimMs: 250, heapAimMiB: 300 }
          : { lines: ONLY_LINES, runs: RUNS, aimMs: 100, heapAimMiB: null },
      ];
// Lines printed between pauses of 10 ms; 0 prints them all at once.
const BURST = Number(process.env.LIVE_OUTPUT_BURST ?? '0');
const templateName = (lines: number) => `Bench ${lines} Lines`;
const STEP = 'Print the lines';
// Bounds against a hang, not measurements.
const RUN_LIMIT = { timeout: 300_000 };
test.setTimeout(60_000 + cases.reduce((sum, bench) => sum + bench.runs * 360_000, 0));

/**
 * The step prints a line, waits (at most 60 s) for the benchmark to create `gate` once its output
 * panel is on screen, then prints `lines` lines of about 60 characters.
 */
function benchTemplate(lines: number, gate: string) {
  const pause = BURST > 0 ? `; if (NR % ${BURST} == 0) { fflush(); system("sleep 0.01") }` : '';
  const run = [
    'echo waiting for the panel',
    `for i in $(seq 600); do [ -e '${gate}' ] && break; sleep 0.1; done`,
    `seq 1 ${lines} | awk '{ printf "line %06d of the live output benchmark, padded to sixty\\n", $1${pause} }'`,
  ];
  return {
    id: `bench-lines-${lines}`,
    name: templateName(lines),
    description: `Prints ${lines} lines in one step.`,
    bootstrap: [
      'version: "1"',
      'steps:',
      '  - id: lines',
      `    name: ${STEP}`,
      '    type: command',
      '    run: |',
      ...run.map((line) => `      ${line}`),
      '',
    ].join('\n'),
  };
}

// --- the back-end ------------------------------------------------------------------------------

interface Server {
  child: ChildProcess;
  url: string;
}

/**
 * Starts a server and resolves with the URL of its "... listening on URL" line. Its standard
 * output goes to a file rather than through this process: a run's workflow-command lines (one per
 * output line) would otherwise cost the machine a second reader during the measurement.
 */
async function startServer(program: string, env: NodeJS.ProcessEnv): Promise<Server> {
  const output = path.join(await mkdtemp(path.join(tmpdir(), 'morvek-bench-out-')), 'stdout');
  const outputFile = openSync(output, 'w');
  const child = spawn(program, ['--port', '0'], {
    env,
    stdio: ['ignore', outputFile, 'pipe'],
  });
  closeSync(outputFile);
  let stderr = '';
  child.stderr!.setEncoding('utf8').on('data', (chunk: string) => (stderr += chunk));
  let ended = '';
  child.on('error', (error) => (ended = `cannot start ${program}: ${error.message}`));
  child.on('exit', (code, signal) => (ended = `${program} ended (${signal ?? code}): ${stderr}`));
  for (let waited = 0; waited < 30_000; waited += 50) {
    const match = / listening on (http\S+)$/m.exec(await readFile(output, 'utf8'));
    if (match) return { child, url: match[1] };
    if (ended) throw new Error(ended.trim());
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  child.kill('SIGKILL');
  throw new Error(`${program} did not say where it listens within 30 s`);
}

async function stopServer(server: Server): Promise<void> {
  const { child } = server;
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  const guard = setTimeout(() => child.kill('SIGKILL'), 15_000);
  await exited;
  clearTimeout(guard);
}

/** Calls a back-end operation that must succeed, as tests/e2e/fixtures.ts does. */
async function expectBridge(bridge: URL, method: string, ...args: unknown[]): Promise<unknown> {
  const response = await fetch(`${bridge.origin}/__bridge/call`, {
    method: 'POST',
    headers: {
      'X-Morvek-Token': bridge.searchParams.get('token') ?? '',
      'Content-Type': 'application/json',
    },
    body: JSON.stringify({ method, args }),
  });
  const reply = (await response.json()) as {
    ok: boolean;
    result?: unknown;
    error?: string;
  };
  if (!reply.ok) throw new Error(`${method} failed: ${reply.error}`);
  return reply.result;
}

async function openedURLs(bridge: URL): Promise<string[]> {
  const response = await fetch(`${bridge.origin}/__shell/opened`, {
    headers: { 'X-Morvek-Token': bridge.searchParams.get('token') ?? '' },
  });
  return (await response.json()) as string[];
}

// tests/e2e is an ES module package and this file is not, so its helpers cannot be imported.
const sidebar = (page: Page) => page.getByRole('complementary');

/** Signs in through the whole browser flow, as tests/e2e/session.ts does. */
async function signIn(page: Page, bridge: URL): Promise<void> {
  await page.goto(bridge.href);
  await expect(page.getByRole('heading', { name: 'Sign in to Morvek' })).toBeVisible();
  const before = (await openedURLs(bridge)).length;
  await page.getByRole('button', { name: 'Sign in with Google' }).click();
  await expect.poll(async () => (await openedURLs(bridge)).length).toBe(before + 1);
  const browserPage = await page.context().newPage();
  await browserPage.goto((await openedURLs(bridge))[before]);
  await expect(browserPage.getByText('Signed in successfully!')).toBeVisible();
  await browserPage.close();
  await expect(sidebar(page).getByRole('button', { name: 'Demo Team', exact: true })).toBeVisible();
}

// --- the page's side ---------------------------------------------------------------------------

interface PageFigures {
  longTasks: { start: number; duration: number }[];
  stepEvents: number;
  /** Errors of the page's event stream: each one is a dropped connection. */
  streamErrors: number;
  completeEventAt: number | null;
  completeShownAt: number | null;
}

/**
 * Installed before the page's own scripts: records long tasks, counts the step events the page's
 * event stream delivers, notes when "install:complete" arrives and then, frame by frame, the first
 * frame whose DOM shows "Installation complete" (a rAF callback runs just before that frame's paint).
 */
function pageProbe() {
  const bench: PageFigures & { since: number } = {
    since: 0,
    longTasks: [],
    stepEvents: 0,
    streamErrors: 0,
    completeEventAt: null,
    completeShownAt: null,
  };
  (window as unknown as { __bench: typeof bench }).__bench = bench;
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      bench.longTasks.push({
        start: entry.startTime,
        duration: entry.duration,
      });
    }
  }).observe({ type: 'longtask', buffered: true });

  const shown = () =>
    [...document.querySelectorAll('[role="dialog"] p')].some(
      (element) => element.textContent === 'Installation complete',
    );
  const watchForResult = () => {
    if (shown()) bench.completeShownAt = performance.now();
    else requestAnimationFrame(watchForResult);
  };
  const NativeEventSource = window.EventSource;
  window.EventSource = class extends NativeEventSource {
    constructor(url: string | URL, init?: EventSourceInit) {
      super(url, init);
      // Added before the page's own listener, so it runs first. Each message carries a batch;
      // the events are counted by their names in the text, which costs the page far less than
      // parsing the batch a second time.
      this.addEventListener('message', (message) => {
        const data = (message as MessageEvent<string>).data;
        bench.stepEvents += data.split('{"event":"install:step-event"').length - 1;
        if (data.includes('{"event":"install:complete"')) {
          bench.completeEventAt = performance.now();
          requestAnimationFrame(watchForResult);
        }
      });
      this.addEventListener('error', () => (bench.streamErrors += 1));
    }
  };
}

/** Starts a fresh page record; returns the page's clock at that moment. */
function resetProbe(page: Page): Promise<number> {
  return page.evaluate(() => {
    const bench = (window as unknown as { __bench: PageFigures & { since: number } }).__bench;
    bench.since = performance.now();
    bench.longTasks = [];
    bench.stepEvents = 0;
    bench.streamErrors = 0;
    bench.completeEventAt = null;
    bench.completeShownAt = null;
    return bench.since;
  });
}

function readProbe(page: Page): Promise<PageFigures> {
  return page.evaluate(() => {
    const { longTasks, stepEvents, streamErrors, completeEventAt, completeShownAt } = (
      window as unknown as { __bench: PageFigures }
    ).__bench;
    return {
      longTasks,
      stepEvents,
      streamErrors,
      completeEventAt,
      completeShownAt,
    };
  });
}

// The timeline and the JavaScript profiler's samples: where a long task spends its time.
// LIVE_OUTPUT_TRACE_CATEGORIES (comma-separated) replaces them, e.g. to see what a task waits on.
const traceCategories = process.env.LIVE_OUTPUT_TRACE_CATEGORIES?.split(',') ?? [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'v8.execute',
  'disabled-by-default-v8.cpu_profiler',
];

/** What this file reads of a Chromium trace event. */
interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}

// The tasks of the page's main thread, all this file's figures need.
const taskCategories = ['disabled-by-default-devtools.timeline'];

/** The thread CPU time of each task of the page's main thread in a trace, in ms. */
async function mainThreadTaskCpuMs(file: string): Promise<number[]> {
  const trace = JSON.parse(await readFile(file, 'utf8')) as
    { traceEvents: TraceEvent[] } | TraceEvent[];
  const events = Array.isArray(trace) ? trace : trace.traceEvents;
  const threadOf = (event: TraceEvent) => `${event.pid}:${event.tid}`;
  const mains = new Set(
    events
      .filter((event) => event.name === 'thread_name' && event.args?.name === 'CrRendererMain')
      .map(threadOf),
  );
  const tasks = new Map<string, number[]>();
  for (const event of events) {
    if (event.ph !== 'X' || event.name !== 'RunTask' || !mains.has(threadOf(event))) continue;
    const thread = threadOf(event);
    if (!tasks.has(thread)) tasks.set(thread, []);
    tasks.get(thread)!.push((event.tdur ?? 0) / 1000);
  }
  // The page's renderer is the busiest one.
  return [...tasks.values()].sort((a, b) => b.length - a.length)[0] ?? [];
}

// --- one run -----------------------------------------------------------------------------------

interface RunFigures {
  longTasks: number;
  longestTaskMs: number;
  tasksOverAim: number;
  longestTaskCpuMs: number;
  tasksCpuOverAim: number;
  completeToShownMs: number;
  runMs: number;
  stepEvents: number;
  streamErrors: number;
  pageHeapMiB: number;
  programPeakMiB: number;
}

let projectCount = 0;

/**
 * Samples the JavaScript heap the page uses, through the browser's DevTools protocol, every
 * 100 ms until the returned function is called; that resolves with the most seen, in bytes.
 */
async function watchPageHeap(page: Page): Promise<() => Promise<number>> {
  const session = await page.context().newCDPSession(page);
  let peak = 0;
  let watching = true;
  const sampling = (async () => {
    while (watching) {
      const { usedSize } = await session.send('Runtime.getHeapUsage');
      peak = Math.max(peak, usedSize);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  })();
  return async () => {
    watching = false;
    await sampling;
    await session.detach();
    return peak;
  };
}

/** The most memory the program has held since it started (its peak resident set), in MiB. */
async function peakResidentMiB(server: Server): Promise<number> {
  const status = await readFile(`/proc/${server.child.pid}/status`, 'utf8');
  const kib = Number(/^VmHWM:\s+(\d+) kB$/m.exec(status)?.[1] ?? NaN);
  return kib / 1024;
}

async function openProjectDialog(page: Page, template: string): Promise<Locator> {
  await sidebar(page).getByRole('button', { name: 'Templates' }).click();
  await expect(page.getByRole('heading', { name: 'App templates' })).toBeVisible();
  const card = page.getByRole('article', { name: template, exact: true });
  await card.getByRole('button', { name: 'Start building' }).click();
  const dialog = page.getByRole('dialog', { name: `Install ${template}` });
  await expect(dialog.getByText('Choose a project name')).toBeVisible();
  projectCount += 1;
  await dialog.getByLabel('Project name').fill(`bench-${Date.now().toString(36)}-${projectCount}`);
  await dialog.getByRole('button', { name: /Standard install/ }).click();
  return dialog;
}

async function measureRun(
  page: Page,
  devserver: Server,
  bench: BenchCase,
  gate: string,
  trace: string | undefined,
): Promise<RunFigures> {
  await rm(gate, { force: true });
  const dialog = await openProjectDialog(page, templateName(bench.lines));
  await dialog.getByRole('button', { name: 'Prepare installation' }).click();

  // The running step's row opened, its panel on screen before the lines come.
  const row = dialog.getByRole('button', { name: new RegExp(STEP) });
  await expect(row).toHaveAccessibleName(/running/, RUN_LIMIT);
  await row.click();
  const panel = dialog.getByRole('region', { name: `Output of ${STEP}` });
  await expect(panel.getByText('waiting for the panel')).toBeVisible(RUN_LIMIT);

  const traceFile = trace ?? path.join(path.dirname(gate), 'tasks.trace.json');
  await page
    .context()
    .browser()!
    .startTracing(page, {
      path: traceFile,
      screenshots: false,
      categories: trace ? traceCategories : taskCategories,
    });
  const stopWatchingHeap = await watchPageHeap(page);
  const since = await resetProbe(page);
  const sinceHere = performance.now();
  await writeFile(gate, '');
  // Done when the result shows, or when the page's event stream dropped: the dev bridge keeps
  // a short history, so a page that fell behind has lost lines and perhaps the completion too.
  await expect
    .poll(async () => {
      const { completeShownAt, streamErrors } = await readProbe(page);
      return completeShownAt !== null || streamErrors > 0;
    }, RUN_LIMIT)
    .toBe(true);
  await page.context().browser()!.stopTracing();
  const pageHeapMiB = (await stopWatchingHeap()) / 2 ** 20;
  const figures = await readProbe(page);
  const tasks = figures.longTasks.filter((task) => task.start + task.duration >= since);
  const taskCpu = await mainThreadTaskCpuMs(traceFile);
  if (!trace) await rm(traceFile, { force: true });
  const longTasks = {
    longTasks: tasks.length,
    longestTaskMs: Math.max(0, ...tasks.map((task) => task.duration)),
    tasksOverAim: tasks.filter((task) => task.duration > bench.aimMs).length,
    longestTaskCpuMs: taskCpu.reduce((most, cpu) => Math.max(most, cpu), 0),
    tasksCpuOverAim: taskCpu.filter((cpu) => cpu > bench.aimMs).length,
  };
  if (figures.completeShownAt === null) {
    // The page will not hear of the end: a fresh page for the next run.
    console.log(
      `the page's event stream dropped after ${figures.stepEvents} step events, ` +
        `${((performance.now() - sinceHere) / 1000).toFixed(1)} s after the lines started`,
    );
    await page.reload();
    await expect(sidebar(page).getByRole('button', { name: 'Templates' })).toBeVisible();
    return {
      ...longTasks,
      completeToShownMs: NaN,
      runMs: NaN,
      stepEvents: figures.stepEvents,
      streamErrors: figures.streamErrors,
      pageHeapMiB,
      programPeakMiB: await peakResidentMiB(devserver),
    };
  }

  // The panel, opened again, ends with the last line, or with the count of the last lines that
  // the dev bridge left out for a page that could not take them as fast (the full log has them).
  await row.click();
  await expect(panel).toContainText(
    new RegExp(`line ${String(bench.lines).padStart(6, '0')} of|lines? not shown here`),
    RUN_LIMIT,
  );
  await dialog.getByRole('button', { name: 'Close' }).last().click();
  await expect(dialog).toHaveCount(0);

  return {
    ...longTasks,
    completeToShownMs: figures.completeShownAt! - figures.completeEventAt!,
    runMs: figures.completeShownAt! - since,
    stepEvents: figures.stepEvents,
    streamErrors: figures.streamErrors,
    pageHeapMiB,
    programPeakMiB: await peakResidentMiB(devserver),
  };
}

// --- the report --------------------------------------------------------------------------------

const columns = (bench: BenchCase): [keyof RunFigures, string][] => [
  ['longTasks', 'long tasks (> 50 ms)'],
  ['longestTaskMs', 'longest task (ms)'],
  ['tasksOverAim', `tasks > ${bench.aimMs} ms`],
  ['longestTaskCpuMs', 'longest task, CPU time (ms)'],
  ['tasksCpuOverAim', `tasks > ${bench.aimMs} ms of CPU`],
  ['completeToShownMs', 'complete event to shown (ms)'],
  ['runMs', 'run, lines start to shown (ms)'],
  ['stepEvents', 'step events received'],
  ['streamErrors', 'event stream drops'],
  ['pageHeapMiB', 'page JS heap, peak (MiB)'],
  ['programPeakMiB', 'dev bridge peak RSS so far (MiB)'],
];

// A run whose stream dropped has no completion figures (NaN): left out of median and max.
function max(values: number[]): number {
  const measured = values.filter(Number.isFinite);
  return measured.length ? Math.max(...measured) : NaN;
}

function median(values: number[]): number {
  const sorted = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (sorted.length === 0) return NaN;
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function table(bench: BenchCase, runs: RunFigures[]): string {
  const cell = (value: number) => value.toFixed(Number.isInteger(value) ? 0 : 1).padStart(9);
  const header =
    ''.padEnd(32) +
    runs.map((_, index) => `run ${index + 1}`.padStart(9)).join('') +
    '   median      max';
  const rows = columns(bench).map(
    ([key, label]) =>
      label.padEnd(32) +
      runs.map((run) => cell(run[key])).join('') +
      cell(median(runs.map((run) => run[key]))) +
      cell(max(runs.map((run) => run[key]))),
  );
  return [header, ...rows].join('\n');
}

/** The aims a case's runs missed, or that they met them. */
function verdict(bench: BenchCase, runs: RunFigures[]): string {
  const overAim = runs.reduce((sum, run) => sum + run.tasksOverAim, 0);
  const overAimCpu = runs.reduce((sum, run) => sum + run.tasksCpuOverAim, 0);
  const said = [
    overAim === 0 ? `no task over ${bench.aimMs} ms` : `${overAim} tasks over ${bench.aimMs} ms`,
    overAimCpu === 0
      ? `no task over ${bench.aimMs} ms of CPU`
      : `${overAimCpu} tasks over ${bench.aimMs} ms of CPU`,
  ];
  if (bench.heapAimMiB !== null) {
    const heap = max(runs.map((run) => run.pageHeapMiB));
    said.push(`JS heap ${heap < bench.heapAimMiB ? 'under' : 'not under'} ${bench.heapAimMiB} MiB`);
  }
  const received = runs.filter((run) => run.stepEvents < bench.lines).length;
  if (received > 0) said.push(`${received} runs received fewer step events than lines`);
  return said.join('; ');
}

test(`live output of ${cases.map((bench) => bench.lines).join(' and ')} lines`, async ({
  page,
}) => {
  const home = await mkdtemp(path.join(tmpdir(), 'morvek-bench-'));
  const gate = path.join(home, 'lines-may-start');
  const servers: Server[] = [];
  try {
    const platform = await startServer(platformPath, process.env);
    servers.push(platform);
    for (const bench of cases) {
      const response = await fetch(`${platform.url}/__ref/templates`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(benchTemplate(bench.lines, gate)),
      });
      expect(response.ok, `/__ref/templates answered ${response.status}`).toBe(true);
    }

    const configHome = path.join(home, '.config');
    await mkdir(configHome);
    const devserver = await startServer(devserverPath, {
      ...process.env,
      HOME: home,
      XDG_CONFIG_HOME: configHome,
      XDG_STATE_HOME: path.join(home, '.local', 'state'),
      MORVEK_TEMPLATES_URL: `${platform.url}/templates.json`,
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(home, 'no-bus')}`,
    });
    servers.unshift(devserver); // stopped first: it may still be talking to the platform
    const bridge = new URL(devserver.url);
    await expectBridge(bridge, 'SetAuthServiceURL', platform.url);
    await expectBridge(bridge, 'SetDevHomeDir', path.join(home, 'Developer'));
    await expectBridge(bridge, 'SetSetting', 'install_mode', 'standard');

    await page.addInitScript(pageProbe);
    await signIn(page, bridge);

    const report = [];
    let trace = process.env.LIVE_OUTPUT_TRACE;
    for (const bench of cases) {
      const runs: RunFigures[] = [];
      for (let index = 0; index < bench.runs; index++) {
        runs.push(await measureRun(page, devserver, bench, gate, trace));
        trace = undefined;
      }
      console.log(
        `\n${bench.lines} lines${BURST ? ` in bursts of ${BURST} per 10 ms` : ''}, ${bench.runs} runs, viewport 1200 x 800\n${table(bench, runs)}\n${verdict(bench, runs)}`,
      );
      const summary = Object.fromEntries(
        columns(bench).map(([key]) => [
          key,
          {
            median: median(runs.map((run) => run[key])),
            max: max(runs.map((run) => run[key])),
          },
        ]),
      );
      report.push({ ...bench, burst: BURST, runs, summary });
    }
    if (process.env.LIVE_OUTPUT_JSON) {
      await writeFile(process.env.LIVE_OUTPUT_JSON, JSON.stringify(report, null, 2) + '\n');
    }
  } finally {
    for (const server of servers) await stopServer(server);
    if (existsSync(home)) await rm(home, { recursive: true, force: true });
  }
});
