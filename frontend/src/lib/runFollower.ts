// Follows one run of the back-end at a time through its events: the step events, the completion
// and the development servers that answer, of "install" or "openwith".

import type { Backend } from '../backend';
import type { BackendEvents, ServerReadyEvent, StepEvent } from '../records';
import { createFrameBatcher, pacedFrames, type FrameScheduler } from './frameBatcher';

export type RunName = 'install' | 'openwith';

/** The last event of a run of either kind: the two carry the same fields. */
export type RunCompleteEvent = BackendEvents[`${RunName}:complete`];

/**
 * The least time between two hand-overs of step events. A step that prints thousands of lines a
 * second then costs the page ten renders a second rather than one per frame, and the compositor
 * ten redraws (bench/live-output.bench.ts); a reader sees no difference in a scrolling log.
 */
export const STEP_EVENTS_INTERVAL_MS = 100;

export interface RunHandlers {
  /** Step events in arrival order: at most one call per STEP_EVENTS_INTERVAL_MS while the run goes. */
  onSteps(events: StepEvent[]): void;
  /** The run has ended; every step event that came before the completion was handed on first. */
  onComplete(event: RunCompleteEvent): void;
  /** The owner went away while a run it started may still be going. */
  onAbandon?(): void;
  /** A background step's server answers on its port; this may come after the completion. */
  onServerReady?(event: ServerReadyEvent): void;
}

export class RunFollower {
  private stopListening: (() => void) | null = null;
  // Set while the start call is unanswered: the events that overtook its answer (often all of
  // them, when a run is quick), handed on in order once the answer has been dealt with.
  private early: {
    steps: StepEvent[];
    completion: RunCompleteEvent | null;
    servers: ServerReadyEvent[];
  } | null = null;
  // A run this follower started may still be going in the back-end.
  private going = false;
  private attached = true;
  // Step events reach the owner at most once per frame, and frames are paced; see frameBatcher.
  private readonly steps;

  constructor(
    private readonly connection: Backend,
    private readonly run: RunName,
    private handlers: RunHandlers,
    frames: FrameScheduler = pacedFrames(STEP_EVENTS_INTERVAL_MS),
  ) {
    this.steps = createFrameBatcher<StepEvent>((events) => this.handlers.onSteps(events), frames);
  }

  /** Where the events go from now on. */
  setHandlers(handlers: RunHandlers): void {
    this.handlers = handlers;
  }

  /** A start call is unanswered. */
  get starting(): boolean {
    return this.early !== null;
  }

  /**
   * Listens to the run's events, then calls `start`. Its answer goes to `onStarted` before any
   * event of the run is handed on. A failed start ends the listening and rejects with the
   * failure. A second follow while a start is unanswered does nothing: the back-end would only
   * refuse it as busy.
   */
  async follow<T>(start: () => Promise<T>, onStarted?: (answer: T) => void): Promise<void> {
    if (this.starting) return;
    this.stop();
    // Listening before the start call, so that no early event is missed.
    this.listen();
    this.early = { steps: [], completion: null, servers: [] };
    this.going = true;
    let answer: T;
    try {
      answer = await start();
    } catch (reason) {
      this.early = null;
      this.going = false;
      this.stop();
      throw reason;
    }
    const early = this.early;
    this.early = null;
    if (!this.attached) {
      // Gone while the run was starting: it must not go on unseen.
      this.handlers.onAbandon?.();
      return;
    }
    onStarted?.(answer);
    if (early.steps.length > 0) this.handlers.onSteps(early.steps);
    if (early.completion) this.complete(early.completion);
    for (const server of early.servers) this.handlers.onServerReady?.(server);
  }

  /** Stops listening; events of a run no longer followed must not reach the next one's rows. */
  stop(): void {
    this.stopListening?.();
    this.stopListening = null;
    this.steps.dispose();
  }

  /** The owner is (again) there. */
  attach(): void {
    this.attached = true;
  }

  /** The owner goes away: listening ends, and a run that may still be going is abandoned. */
  detach(): void {
    this.attached = false;
    this.stop();
    if (this.going) {
      this.going = false;
      this.handlers.onAbandon?.();
    }
  }

  private listen(): void {
    const offSteps = this.connection.onBackendEvent(`${this.run}:step-event`, (event) => {
      if (this.early) this.early.steps.push(event);
      else this.steps.push(event);
    });
    const offComplete = this.connection.onBackendEvent(`${this.run}:complete`, (event) => {
      if (this.early) this.early.completion = event;
      else this.complete(event);
    });
    const offServers = this.connection.onBackendEvent(`${this.run}:server-ready`, (event) => {
      if (this.early) this.early.servers.push(event);
      else this.handlers.onServerReady?.(event);
    });
    this.stopListening = () => {
      offSteps();
      offComplete();
      offServers();
    };
  }

  private complete(event: RunCompleteEvent): void {
    // The completion comes after the run's last step event, and so must its effect.
    this.steps.flush();
    this.going = false;
    this.handlers.onComplete(event);
  }
}
