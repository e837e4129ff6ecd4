// How a page's job looks: its progress while it runs, then its outcome.
import { useState, type ReactNode } from 'react';
import { Button, formatSize, LiveRegion, MessageBar, ProgressBar } from '../ds';
import { nativeCommands, toFailure } from '../native/commands';
import type { Phase } from '../native/types';
import { failureText } from '../text/failureText';
import { uiText } from '../text/uiText';
import { formatCount, formatDuration, shortenPath } from './format';
import type { JobState, RunningState } from './progress';
import { progressFacts } from './progressFacts';
import { useNow } from './useJob';

// A kind this page does not know reads as the general failure rather than breaking the view.
const wordsFor = (kind: string) => failureText[kind as keyof typeof failureText] ?? failureText.other;

export type PhaseTexts = { readonly [P in Phase]: string };

export interface JobProgressProps {
  running: RunningState;
  now: number;
  progressLabel: string;
  phases: PhaseTexts;
  cancelLabel: string;
  onCancel: () => void;
  cancelRef?: (element: HTMLElement | null) => void;
}

export function JobProgress({ running, now, progressLabel, phases, cancelLabel, onCancel, cancelRef }: JobProgressProps) {
  const facts = progressFacts(running, now);
  const value = running.fraction === null ? undefined : Math.min(100, running.fraction * 100);
  return (
    <div className="flex flex-col gap-space-s">
      <output aria-live="polite" className="font-medium">
        {phases[running.phase]}
      </output>
      <div className="flex items-center gap-space-m">
        <ProgressBar
          className="min-w-0 flex-1"
          label={progressLabel}
          value={value}
          valueText={facts.percent === null ? facts.amount : uiText.progress.valueText(facts.percent, facts.amount)}
        />
        <Button ref={cancelRef} variant="secondary" onClick={onCancel}>
          {cancelLabel}
        </Button>
      </div>
      <p data-progress-facts="" className="truncate text-sm tabular-nums text-muted-foreground">
        {facts.line}
      </p>
      {running.current === null ? (
        <p className="truncate font-mono text-sm">{'\u00a0'}</p>
      ) : (
        <p className="truncate font-mono text-sm" title={running.current}>
          {`${uiText.progress.current}: ${shortenPath(running.current)}`}
        </p>
      )}
    </div>
  );
}

export interface JobOutcomeProps {
  state: JobState;
  progressLabel: string;
  cancelLabel: string;
  doneTitle: string;
  phases: PhaseTexts;
  fingerprintHint: string;
  onCancel: () => void;
  children?: ReactNode;
  /**
   * Told, as a ref is, the element where the user goes on with the job: "Cancel" while it runs,
   * the outcome's title once it is done, the failure once it has failed.
   */
  placeRef?: (element: HTMLElement | null) => void;
}

// A page's text group gives the outcome view its labels under the same keys on both pages.
export function jobLabels(group: { progress: string; phase: PhaseTexts; cancel: string; done: string }) {
  return { progressLabel: group.progress, phases: group.phase, cancelLabel: group.cancel, doneTitle: group.done };
}

export function JobOutcome(props: JobOutcomeProps) {
  const { state } = props;
  const [showError, setShowError] = useState<string | null>(null);
  const now = useNow(state.status === 'running');

  const show = (path: string) => {
    setShowError(null);
    nativeCommands.showInFolder(path).catch((rejection: unknown) => setShowError(toFailure(rejection).message));
  };

  return (
    <div className="flex flex-col gap-space-m">
      {state.status === 'running' && (
        <JobProgress
          running={state}
          now={now}
          progressLabel={props.progressLabel}
          phases={props.phases}
          cancelLabel={props.cancelLabel}
          onCancel={props.onCancel}
          cancelRef={props.placeRef}
        />
      )}
      {state.status === 'done' && (
        <>
          {/* Only the title and the summary are read out at once; the rest is there to be read. */}
          <MessageBar variant="success" announce={false}>
            <LiveRegion politeness="assertive">
              <p ref={props.placeRef} tabIndex={-1} className="font-semibold text-foreground outline-none">
                {props.doneTitle}
              </p>
              <p>
                {uiText.progress.summary(
                  state.files,
                  formatCount(state.files),
                  formatSize(state.bytes),
                  formatDuration(state.elapsedMs / 1000),
                )}
              </p>
            </LiveRegion>
            {state.archiveBytes !== null && (
              <p data-sizes="">{uiText.progress.sizes(formatSize(state.archiveBytes), formatSize(state.bytes))}</p>
            )}
            {state.paths.length > 0 && (
              <ul>
                {state.paths.map((path) => (
                  <li key={path} className="break-all">
                    {path}
                  </li>
                ))}
              </ul>
            )}
          </MessageBar>
          {state.sha256 && (
            <div className="flex flex-col gap-space-xs">
              <p className="font-medium">{uiText.fingerprint.label}</p>
              <p data-fingerprint="" className="break-all font-mono">
                {state.sha256}
              </p>
              <p className="text-sm text-muted-foreground">{props.fingerprintHint}</p>
            </div>
          )}
          {props.children}
          {state.paths.length > 0 && (
            <div className="flex flex-col items-start gap-space-xs">
              <Button variant="secondary" onClick={() => show(state.paths[0])}>
                {uiText.showInFolder}
              </Button>
              <output className="text-sm text-destructive">{showError ?? ''}</output>
            </div>
          )}
        </>
      )}
      {state.status === 'failed' && (
        // The bar reads itself out; focus comes here so that reading goes on from the failure.
        <div ref={props.placeRef} tabIndex={-1} className="outline-none">
          <MessageBar variant="error" title={wordsFor(state.failure.kind).title}>
            <p>{wordsFor(state.failure.kind).next}</p>
            {state.failure.message !== '' && <p className="break-all">{state.failure.message}</p>}
          </MessageBar>
        </div>
      )}
    </div>
  );
}
