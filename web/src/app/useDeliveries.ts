// What the page root learns from the native side and hands on to the pages: the launch
// answer, drags over the window, dropped files and archives, and dropped e-mails.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { classifyPaths, nativeCommands } from '../native/commands';
import { launchApplied } from '../native/live';
import type { DropEvent, LaunchRequest } from '../native/types';
import { uiText } from '../text/uiText';
import { launchSettled } from './launchMark';
import {
  deliveryId,
  mergeFill,
  type ArchiveDelivery,
  type FilesDelivery,
  type FillDelivery,
} from '../parts/deliveries';

export function go(route: '#protect' | '#unlock') {
  window.location.hash = route;
}

export interface Deliveries {
  launch: LaunchRequest | null;
  dropping: boolean;
  files: FilesDelivery | null;
  archive: ArchiveDelivery | null;
  warning: string | null;
  fill: FillDelivery | null;
  forgetEmails: () => void;
}

export function useDeliveries(): Deliveries {
  const [launch, setLaunch] = useState<LaunchRequest | null>(null);
  const [dropping, setDropping] = useState(false);
  const [files, setFiles] = useState<FilesDelivery | null>(null);
  const [archive, setArchive] = useState<ArchiveDelivery | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [fill, setFill] = useState<FillDelivery | null>(null);

  const forgetEmails = useCallback(() => {
    setFill(null);
    nativeCommands.forgetEmails().catch(() => {});
  }, []);

  const takeEmails = useCallback(async (paths: string[]) => {
    const id = deliveryId();
    let answer;
    try {
      answer = await nativeCommands.readEmails(paths);
    } catch {
      // The read's own text is for developers; the user gets the page's sentence.
      setWarning(uiText.drop.emailFailed);
      return;
    }
    if (answer.archive === null && answer.passphrase === null) {
      setFiles({ id, paths });
      go('#protect');
      return;
    }
    setArchive(null);
    // Two reads may be under way: each merges with the fill held when it arrives.
    setFill((previous) => mergeFill(previous, answer, id));
    go('#unlock');
  }, []);

  // Strict mode runs effects twice; the native side must still see each call once.
  const mounted = useRef(false);
  useEffect(() => {
    if (mounted.current) return;
    mounted.current = true;
    const onDrop = (event: DropEvent) => {
      if (event.kind !== 'drop') {
        setDropping(event.kind === 'enter');
        return;
      }
      setDropping(false);
      const plan = classifyPaths(event.paths);
      const id = deliveryId();
      const skipped = plan.skipped.join(', ');
      if (plan.skipped.length === 0) setWarning(null);
      else setWarning(plan.files.length > 0 ? uiText.drop.skippedMixed(skipped) : uiText.drop.skippedMany(skipped));
      if (plan.emails.length > 0) {
        void takeEmails(plan.emails);
      } else if (plan.files.length > 0) {
        setFiles({ id, paths: plan.files });
        go('#protect');
      } else if (plan.unlock !== null) {
        forgetEmails();
        setArchive({ id, path: plan.unlock });
        go('#unlock');
      }
    };
    void nativeCommands.watchDrops(onDrop);
    void nativeCommands.launch().then(
      (answer) => {
        setLaunch(answer);
        if (answer.action === 'open') go('#unlock');
        else if (answer.action === 'protect') go('#protect');
      },
      // Without an answer the page stays as built, and is as live as it gets: it shows what
      // it has.
      () => {
        launchSettled();
        launchApplied();
      },
    );
  }, [forgetEmails, takeEmails]);

  // Layout effects run once the whole page has taken the answer in, before it is painted: the
  // parts held back until now show with the launch's inputs already in them.
  useLayoutEffect(() => {
    if (launch !== null) launchSettled();
  }, [launch]);

  // The launch request is applied once the pages made for it are in place: their own effects,
  // which run before this one, have said what they still wait for.
  useEffect(() => {
    if (launch !== null) launchApplied();
  }, [launch]);

  return { launch, dropping, files, archive, warning, fill, forgetEmails };
}
