import { Check, Play, X } from 'lucide-react';
import { useMemo } from 'react';
import { Button } from '../../components/ui/button';
import { useSetting } from '../../hooks/useSetting';
import { cn } from '../../lib/cn';
import type { CodeToolInfo } from '../../records';
import { settingKeys } from '../../settingKeys';
import { shownTool } from './codeTools';
import { groupSteps } from './groupSteps';
import { OpenLogButton, useRunLog } from './OpenLogButton';
import { someLineIncludes } from './outputLines';
import { OpenWithStatus } from './OpenWithStatus';
import { ConnectionBanner, ProjectDirectoryBox, XcodeBanner } from './RunBanners';
import { ServerAddress } from './ServerAddress';
import { SkippedStepsRow } from './SkippedStepsRow';
import { StepRow } from './StepRow';
import type { StepCounts, StepRowData } from './stepRows';
import { ToolSplitButton } from './ToolSplitButton';
import { useOpenWith } from './useOpenWith';

/** The text the engine's network check leaves in a step's output when the machine is offline. */
const offlineText = 'internet connection appears to be down';

export interface RunProgressViewProps {
  steps: readonly StepRowData[];
  counts: StepCounts;
  xcodeInstalling: boolean;
  /** The run is over once this is "complete". */
  phase: string;
  success: boolean | null;
  error: string | null;
  duration: string | null;
  projectDir: string | null;
  /** The finished run's full log, when it wrote one. */
  logFile: string | null;
  onToggleExpand: (stepId: string) => void;
  onCancel: () => void;
  onRetry: () => void;
  onClose: () => void;
}

/**
 * A run as it happens and after it ends: progress or result, the banners, the steps with their
 * output, and the buttons. After a success the project can be opened in a coding tool from here;
 * that tool run is shown in the footer and does not change the installation's own state.
 */
export function RunProgressView({
  steps,
  counts,
  xcodeInstalling,
  phase,
  success,
  error,
  duration,
  projectDir,
  logFile,
  onToggleExpand,
  onCancel,
  onRetry,
  onClose,
}: RunProgressViewProps) {
  const complete = phase === 'complete';
  const succeeded = complete && success === true;
  const failed = complete && !succeeded;
  const groups = useMemo(() => groupSteps(steps), [steps]);
  const wentOffline = useMemo(
    () => failed && steps.some((row) => someLineIncludes(row.output, offlineText)),
    [failed, steps],
  );
  const runLog = useRunLog(complete ? logFile : null);
  const serverUrls = useMemo(
    () => steps.flatMap((row) => (row.serverUrl === undefined ? [] : [row.serverUrl])),
    [steps],
  );

  const openWith = useOpenWith();
  // The tool chosen last time, unless the user picks one before it arrives.
  const toolSetting = useSetting(settingKeys.lastCodeTool);

  const { tools } = openWith;
  const toolPhase = openWith.state.phase;
  const tool = shownTool(tools, toolSetting.value);
  const toolOffered = succeeded && tool !== undefined;
  const toolRunning = toolPhase === 'running';

  const chooseTool = (chosen: CodeToolInfo) => {
    toolSetting.choose(chosen.key);
    if (projectDir === null) return;
    openWith.reset();
    void openWith.run(chosen.key, chosen.displayName, projectDir);
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-col gap-3 px-6 pt-5 pb-3">
        {complete ? (
          <RunResult
            succeeded={succeeded}
            error={error}
            duration={duration}
            onRetry={onRetry}
            onOpenLog={runLog.open}
            openLogFailure={runLog.failure}
            openWith={toolOffered && !toolRunning ? tool : undefined}
            onOpenWith={chooseTool}
            serverUrls={serverUrls}
          />
        ) : (
          <RunProgress counts={counts} />
        )}
        {xcodeInstalling && <XcodeBanner />}
        {wentOffline && <ConnectionBanner />}
        {succeeded && projectDir !== null && <ProjectDirectoryBox path={projectDir} />}
      </div>

      <div
        role="group"
        aria-label="Steps"
        className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto px-6 pb-4"
      >
        {groups.map((group) =>
          group.kind === 'step' ? (
            <StepRow
              key={group.row.id}
              row={group.row}
              onToggleExpand={onToggleExpand}
              onOpenLog={runLog.open}
            />
          ) : (
            <SkippedStepsRow key={group.key} rows={group.rows} />
          ),
        )}
      </div>

      <div className="flex flex-col gap-3 border-t border-border px-6 py-4">
        {toolPhase !== 'idle' && (
          <div className="max-h-[40vh] overflow-y-auto">
            <OpenWithStatus state={openWith.state} onToggleExpand={openWith.toggleStepExpand} />
          </div>
        )}
        <div className="flex gap-2">
          {!complete && (
            <Button variant="outline" className="flex-1" onClick={onCancel}>
              Cancel installation
            </Button>
          )}
          {failed && (
            <Button className="flex-1" onClick={onRetry}>
              Try again
            </Button>
          )}
          {toolOffered && !toolRunning && (
            <ToolSplitButton
              form="footer"
              tools={tools}
              shown={tool}
              onChoose={chooseTool}
              className="flex-1"
            />
          )}
          {toolOffered && toolRunning && (
            <Button variant="outline" className="flex-1" onClick={openWith.cancel}>
              Cancel
            </Button>
          )}
          {complete && (
            <Button
              variant={succeeded ? 'default' : 'outline'}
              className={cn(!toolOffered && 'flex-1')}
              onClick={onClose}
            >
              Close
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}

function RunProgress({ counts }: { counts: StepCounts }) {
  return (
    <div>
      <div className="mb-1.5 flex items-center justify-between text-xs text-fg-muted">
        <span>Progress</span>
        <span>{`${counts.completed} / ${counts.total} steps`}</span>
      </div>
      <div
        role="progressbar"
        aria-label="Progress"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(counts.percent)}
        className="h-1.5 overflow-hidden rounded-full bg-surface-sunken"
      >
        <div
          className="h-full rounded-full bg-brand transition-[width] duration-500 ease-out"
          style={{ width: `${counts.percent}%` }}
        />
      </div>
    </div>
  );
}

interface RunResultProps {
  succeeded: boolean;
  error: string | null;
  duration: string | null;
  onRetry: () => void;
  /** Opens the run's full log; undefined when the run wrote none. */
  onOpenLog: (() => void) | undefined;
  /** Why the log could not be opened. */
  openLogFailure: string | null;
  /** The tool a small "Open with" button offers, when there is one. */
  openWith: CodeToolInfo | undefined;
  onOpenWith: (tool: CodeToolInfo) => void;
  /** The addresses the run's development servers answer on. */
  serverUrls: readonly string[];
}

function RunResult({
  succeeded,
  error,
  duration,
  onRetry,
  onOpenLog,
  openLogFailure,
  openWith,
  onOpenWith,
  serverUrls,
}: RunResultProps) {
  return (
    <div
      className={cn(
        'flex flex-col gap-3 rounded-lg border p-4',
        succeeded ? 'border-border-brand bg-brand-soft' : 'border-danger/50 bg-danger-soft',
      )}
    >
      <div className="flex items-start gap-3">
        {succeeded ? (
          <Check className="size-7 shrink-0 text-brand" aria-hidden="true" />
        ) : (
          <X className="size-7 shrink-0 text-danger" aria-hidden="true" />
        )}
        <div className="min-w-0 flex-1">
          <p className="font-semibold">
            {succeeded ? 'Installation complete' : 'Installation failed'}
          </p>
          {duration !== null && (
            <p className="text-xs text-fg-muted">{`Completed in ${duration}`}</p>
          )}
          {error !== null && <p className="mt-1 text-xs break-words text-danger">{error}</p>}
          {openLogFailure !== null && (
            <p role="alert" className="mt-1 text-xs wrap-anywhere text-danger">
              {openLogFailure}
            </p>
          )}
        </div>
        {/* "Try again" stays the first control: focus comes back to it after the error report. */}
        <div className="flex flex-wrap justify-end gap-2">
          {!succeeded && (
            <Button size="sm" variant="outline" onClick={onRetry}>
              Try again
            </Button>
          )}
          {onOpenLog && <OpenLogButton onClick={onOpenLog} />}
          {openWith && (
            <Button size="sm" variant="outline" onClick={() => onOpenWith(openWith)}>
              <Play aria-hidden="true" />
              {`Open with ${openWith.displayName}`}
            </Button>
          )}
        </div>
      </div>
      {/* After the run's own controls, which keep their order. */}
      {serverUrls.map((url) => (
        <ServerAddress key={url} url={url} className="pl-10" />
      ))}
    </div>
  );
}
