import type { Root } from 'hast';
import type { ReadmeAnswer, ReadmeRequest } from './readmeProtocol';

// Parsing a readme can take the better part of a second (a long one, or one written to be
// slow), so the page hands it to a worker and stays responsive meanwhile. The last few results
// are kept: a card that leaves the grid and comes back shows its readme at once.

/** How many parsed readmes are kept, the least recently used going first. */
const MAX_KEPT = 16;
const kept = new Map<string, Root>();

/** The parsed readme when it is at hand, without waiting. */
export function parsedReadme(markdown: string): Root | undefined {
  return kept.get(markdown);
}

function keep(markdown: string, tree: Root) {
  kept.delete(markdown);
  kept.set(markdown, tree);
  if (kept.size > MAX_KEPT) kept.delete(kept.keys().next().value!);
}

interface Waiting {
  markdown: string;
  resolve: (tree: Root) => void;
  reject: (error: Error) => void;
}

/** The worker; null when none can start here, undefined before the first readme. */
let worker: Worker | null | undefined;
const waiting = new Map<number, Waiting>();
let lastId = 0;

function answered(answer: ReadmeAnswer) {
  const request = waiting.get(answer.id);
  if (!request) return;
  waiting.delete(answer.id);
  if ('tree' in answer) {
    keep(request.markdown, answer.tree);
    request.resolve(answer.tree);
  } else {
    request.reject(new Error(answer.error));
  }
}

function startWorker(): Worker | null {
  let started: Worker;
  try {
    started = new Worker(new URL('./readme.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  started.onmessage = (event: MessageEvent<ReadmeAnswer>) => answered(event.data);
  // A worker that fails (its script did not load, it ran out of memory) fails every readme it
  // was asked for; the next readme starts a new one.
  const fail = (reason: string) => {
    started.terminate();
    if (worker === started) worker = undefined;
    const failed = [...waiting.values()];
    waiting.clear();
    for (const request of failed) request.reject(new Error(reason));
  };
  started.onerror = (event) => fail(event.message || 'the readme worker failed');
  started.onmessageerror = () => fail('an answer of the readme worker could not be read');
  return started;
}

/** Parsing on the page itself, still bounded, where no worker can start. */
async function parseOnPage(markdown: string): Promise<Root> {
  const { parseReadme } = await import('./parseReadme');
  const tree = parseReadme(markdown);
  keep(markdown, tree);
  return tree;
}

/** The readme parsed into an HTML syntax tree, away from the page's main thread. */
export function parseReadmeAway(markdown: string): Promise<Root> {
  const known = kept.get(markdown);
  if (known) return Promise.resolve(known);
  worker ??= startWorker();
  if (worker === null) return parseOnPage(markdown);
  const id = ++lastId;
  const request: ReadmeRequest = { id, markdown };
  const promise = new Promise<Root>((resolve, reject) => {
    waiting.set(id, { markdown, resolve, reject });
  });
  worker.postMessage(request);
  return promise;
}
