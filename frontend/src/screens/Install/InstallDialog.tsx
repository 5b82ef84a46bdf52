import type { ReactNode } from 'react';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from '../../components/ui/dialog';
import { RunProgressView } from '../RunProgress/RunProgressView';
import { countSteps, type StepCounts } from '../RunProgress/stepRows';
import { ErrorReportDialog } from './ErrorReportDialog';
import { EnvVarsScreen } from './EnvVarsScreen';
import { FolderConflictScreen } from './FolderConflictScreen';
import type { InstallFlowState, InstallPhase } from './installFlowState';
import { NamingScreen } from './NamingScreen';
import { CoworkResultScreen, ErrorScreen, PreparingScreen } from './StatusScreens';
import { useInstallFlow, type InstallFlow } from './useInstallFlow';

export interface InstallDialogProps {
  templateId: number;
  templateName: string;
  /** The template's path in its repository; its last element is offered as the project name. */
  defaultProjectName: string;
  onClose: () => void;
}

/**
 * Phases in which nothing is under way, so the dialog may close. The variables screen is one:
 * a user who lacks a required value must be able to leave without inventing one.
 */
const closablePhases: ReadonlySet<InstallPhase> = new Set([
  'naming',
  'folder-conflict',
  'configuring',
  'complete',
  'cowork-complete',
  'error',
]);

function phaseLine(state: InstallFlowState, counts: StepCounts): string {
  switch (state.phase) {
    case 'naming':
      return 'Choose a project name';
    case 'preparing':
      return 'Preparing project…';
    case 'cowork-preparing':
      return 'Setting up project…';
    case 'cowork-complete':
      return 'Ready for Claude Cowork';
    case 'folder-conflict':
      return 'Folder already exists';
    case 'configuring':
      return 'Configure environment variables';
    case 'executing':
      return `Running steps (${counts.completed}/${counts.total})`;
    case 'complete':
      return state.success ? 'Installation complete' : 'Installation failed';
    case 'error':
      return 'An error occurred';
  }
}

/** The project creation wizard for one template, phase by phase. */
export default function InstallDialog({
  templateId,
  templateName,
  defaultProjectName,
  onClose,
}: InstallDialogProps) {
  const flow = useInstallFlow({ templateId, defaultProjectName });
  const { state } = flow;
  const run = state.phase === 'executing' || state.phase === 'complete' ? state : null;
  const outcome = state.phase === 'complete' ? state : null;
  const counts = countSteps(run?.steps ?? []);
  const closable = closablePhases.has(state.phase);

  return (
    <Dialog
      open
      onOpenChange={(open) => {
        // Escape, a click outside and the close button do nothing while work is under way.
        if (open || !closable) return;
        // The folder prepared for the name goes if it is still empty; the dialog need not wait.
        void flow.releasePreparedFolder();
        onClose();
      }}
    >
      <DialogContent
        showCloseButton={closable}
        className="flex max-h-[85vh] max-w-[42rem] flex-col gap-0 overflow-hidden p-0"
      >
        {/* The right padding keeps a long title clear of the close button. */}
        <DialogHeader className="border-b border-border py-4 pr-12 pl-6">
          <DialogTitle>{`Install ${templateName}`}</DialogTitle>
          <DialogDescription className="text-xs">{phaseLine(state, counts)}</DialogDescription>
        </DialogHeader>
        {run ? (
          <RunProgressView
            steps={run.steps}
            counts={counts}
            xcodeInstalling={run.phase === 'executing' && run.xcodeInstalling}
            phase={run.phase}
            success={outcome?.success ?? null}
            error={outcome?.error ?? null}
            duration={outcome?.duration ?? null}
            projectDir={run.projectDir}
            logFile={outcome?.logFile ?? null}
            onToggleExpand={flow.toggleStepExpand}
            onCancel={flow.cancel}
            onRetry={flow.reset}
            onClose={onClose}
          />
        ) : (
          <div className="min-h-0 flex-1 overflow-y-auto p-6">{phaseScreen(flow, onClose)}</div>
        )}
        {outcome && !outcome.success && outcome.showFeedbackPopup && (
          <ErrorReportDialog
            steps={outcome.steps}
            logFile={outcome.logFile}
            onClose={flow.dismissFeedbackPopup}
          />
        )}
      </DialogContent>
    </Dialog>
  );
}

function phaseScreen({ state, ...flow }: InstallFlow, onClose: () => void): ReactNode {
  switch (state.phase) {
    case 'naming':
      return (
        <NamingScreen
          projectName={state.projectName}
          installMode={flow.installMode}
          onNameChange={flow.setProjectName}
          onModeChange={flow.setInstallMode}
          onPrepare={() => void flow.prepare()}
          busy={flow.busy}
        />
      );
    case 'preparing':
    case 'cowork-preparing':
      return <PreparingScreen cowork={state.phase === 'cowork-preparing'} />;
    case 'folder-conflict':
      return (
        <FolderConflictScreen
          path={state.conflictPath}
          hasTaskFile={state.conflictHasTaskFile}
          onRename={flow.resolveConflictRename}
          onOverwrite={() => void flow.resolveConflictOverwrite()}
          onUseExisting={() => void flow.resolveConflictUseExisting()}
        />
      );
    case 'configuring':
      return (
        <EnvVarsScreen
          variables={state.envVarDefs}
          values={state.envValues}
          onChange={flow.setEnvValue}
          onStart={() => void flow.start()}
          onBack={() => void flow.backToNaming()}
          busy={flow.busy}
        />
      );
    case 'cowork-complete':
      return (
        <CoworkResultScreen
          projectDir={state.projectDir}
          openError={state.coworkOpenError}
          onClose={onClose}
        />
      );
    case 'error':
      return <ErrorScreen error={state.error} onRetry={flow.reset} onClose={onClose} />;
    case 'executing':
    case 'complete':
      return null;
  }
}
