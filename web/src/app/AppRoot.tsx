// The top of the page: asks what the program was started for, takes drops and dropped
// e-mails, routes between the pages by the location hash and shows the warning bar.
import { useCallback, useEffect, useRef, useState } from 'react';
import { classifyPaths, nativeCommands } from '../native/commands';
import type { DropEvent, LaunchRequest } from '../native/types';
import { uiText } from '../text/uiText';
import {
  deliveryId,
  mergeFill,
  type ArchiveDelivery,
  type FilesDelivery,
  type FillDelivery,
} from './deliveries';
import { productName } from './productName';

export type Route = '#protect' | '#unlock' | '#notices';

function currentRoute(): Route {
  const hash = window.location.hash;
  return hash === '#unlock' || hash === '#notices' ? hash : '#protect';
}

function useRoute(): Route {
  const [route, setRoute] = useState(currentRoute);
  useEffect(() => {
    const update = () => setRoute(currentRoute());
    window.addEventListener('hashchange', update);
    window.addEventListener('popstate', update);
    return () => {
      window.removeEventListener('hashchange', update);
      window.removeEventListener('popstate', update);
    };
  }, []);
  return route;
}

function go(route: Route) {
  window.location.hash = route;
}

export function AppRoot() {
  const [launch, setLaunch] = useState<LaunchRequest | null>(null);
  const [dropping, setDropping] = useState(false);
  const [files, setFiles] = useState<FilesDelivery | null>(null);
  const [archive, setArchive] = useState<ArchiveDelivery | null>(null);
  const [warning, setWarning] = useState<string | null>(null);
  const [fill, setFill] = useState<FillDelivery | null>(null);
  const route = useRoute();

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
    void nativeCommands.launch().then((answer) => {
      setLaunch(answer);
      if (answer.action === 'open') go('#unlock');
      else if (answer.action === 'protect') go('#protect');
    });
  }, [forgetEmails, takeEmails]);

  // Both working pages are created afresh once the launch answer names an action.
  const pagesKey = launch?.action ?? 'none';
  const initialInputs = launch?.action === 'protect' ? launch.paths : [];
  const initialArchive = launch?.action === 'open' ? (launch.paths[0] ?? null) : null;

  return (
    <div className="min-h-screen p-4" data-dropping={dropping ? 'true' : 'false'}>
      <h1 className="text-2xl font-semibold">{productName}</h1>
      {dropping && <output>{uiText.drop.zone}</output>}
      {warning !== null && <div role="alert">{warning}</div>}
      <div
        key={`protect-${pagesKey}`}
        hidden={route !== '#protect'}
        data-page="protect"
        data-inputs={JSON.stringify(initialInputs)}
        data-format={launch?.classic ? 'compatible' : 'default'}
        data-incoming={JSON.stringify(files)}
      />
      <div
        key={`unlock-${pagesKey}`}
        hidden={route !== '#unlock'}
        data-page="unlock"
        data-archive={initialArchive ?? ''}
        data-incoming={JSON.stringify(archive)}
        data-email={JSON.stringify(fill)}
        onClick={forgetEmails}
      />
    </div>
  );
}
