// The Encrypt page: gather files and folders, choose format and passphrase, encrypt, see a
// generated passphrase once, and have the two e-mail drafts composed.
import { memo, useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import { BrowsePanel } from '../parts/BrowsePanel';
import type { FilesDelivery } from '../parts/deliveries';
import { PathList } from '../parts/PathList';
import {
  Button,
  Checkbox,
  ConfirmDialog,
  formatSize,
  MessageBar,
  PageHeader,
  PageLayout,
  RadioGroup,
} from '../ds';
import { baseName } from '../jobs/format';
import { JobOutcome, jobLabels } from '../jobs/JobViews';
import { useJob } from '../jobs/useJob';
import { useJobFocus } from '../jobs/useJobFocus';
import { nativeCommands } from '../native/commands';
import type { Format, ProtectStarted } from '../native/types';
import { uiText } from '../text/uiText';
import { archiveEmail, passphraseEmail } from './emailTexts';
import { PassphraseField } from './PassphraseField';
import { PassphraseOnce } from './PassphraseOnce';
import { useSettledValue } from './useSettledValue';
import { useTypedFacts, useTypedText } from './typedText';

const t = uiText.protect;

export interface ProtectPageProps {
  initialInputs: readonly string[];
  initialFormat?: Format;
  incoming: FilesDelivery | null;
}

const appendNew = (list: string[], more: readonly string[]) => {
  const next = [...list];
  for (const path of more) if (!next.includes(path)) next.push(path);
  return next;
};

type Mode = 'generate' | 'own';
type Browser = 'file' | 'folder' | null;

const FORMATS = [
  { id: 'default', label: t.formatSecure, description: t.formatSecureHint },
  { id: 'compatible', label: t.formatClassic, description: t.formatClassicHint },
];
const MODES = [
  { id: 'generate', label: t.generate },
  { id: 'own', label: t.typeOwn },
];

export function ProtectPage({ initialInputs, initialFormat = 'default', incoming }: ProtectPageProps) {
  const [inputs, setInputs] = useState<string[]>(() => [...initialInputs]);
  const [format, setFormat] = useState<Format>(initialFormat);
  const [mode, setMode] = useState<Mode>('generate');
  const own = useTypedText(() => {
    updateTyped();
    settleOwn(own.current);
  });
  const again = useTypedText(() => updateTyped());
  const [typed, updateTyped] = useTypedFacts(() => ({
    own: own.current !== '',
    ownAscii: !/[^\u0000-\u007f]/.test(own.current),
    again: again.current !== '',
    same: own.current === again.current,
  }));
  // The passphrase is checked once typing pauses, not at every key; a change of mode or format is
  // checked at once. Only the answer to the latest check counts; until it comes, the last one stays.
  const [settledOwn, settleOwn] = useSettledValue('');
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [checkAnswer, setCheckAnswer] = useState<string | null>(null);
  const [started, setStarted] = useState<ProtectStarted | null>(null);
  const [emailStatus, setEmailStatus] = useState<'sent' | 'failed' | null>(null);
  const [browser, setBrowser] = useState<Browser>(null);
  const [pending, setPending] = useState<string[] | null>(null);
  const lastDelivery = useRef<number | null>(null);
  const job = useJob();
  const { state } = job;
  const focus = useJobFocus(state.status);

  const onScreen = state.status === 'running' || state.status === 'done' ? (started?.passphrase ?? null) : null;
  const checking = mode === 'own' && typed.own;
  const problem = checking ? checkAnswer : null;
  // 7-Zip on Windows reads .zip passphrases in a legacy code page.
  const nonAscii = format === 'compatible' && mode === 'own' && !typed.ownAscii;
  const mismatch = mode === 'own' && typed.again && !typed.same;
  const canStart = inputs.length > 0 && (mode === 'generate' || (typed.own && typed.same && problem === null));
  const formShown = state.status === 'idle' || state.status === 'failed';
  // Only the done message knows the name: when another window took the one the start answer
  // chose, the archive went to the next free one.
  const archivePath = state.status === 'done' ? (state.paths[0] ?? null) : null;
  const toSend = started?.passphrase ?? (mode === 'own' && typed.own ? own.current : null);

  // The close guard asks before closing while a generated passphrase is on screen.
  const held = useRef<boolean | null>(null);
  const holding = onScreen !== null;
  useEffect(() => {
    if (held.current === holding) return;
    held.current = holding;
    nativeCommands.holdPassphrase(holding).catch(() => {});
  }, [holding]);

  const lastCheck = useRef(0);
  // The passphrase and format the check answer shown is for.
  const checkedFor = useRef<{ text: string; format: Format } | null>(null);
  useEffect(() => {
    const mine = ++lastCheck.current;
    if (mode !== 'own' || settledOwn === '') return;
    nativeCommands.checkPassphrase(settledOwn, format).then(
      (answer) => {
        if (lastCheck.current !== mine) return;
        checkedFor.current = { text: settledOwn, format };
        setCheckAnswer(answer);
      },
      () => {},
    );
  }, [mode, settledOwn, format]);

  // Encrypt pressed before typing paused has no answer yet for the passphrase typed: it is checked
  // then, and one the policy refuses is not sent. Sent, it would come back refused as a failed
  // job ("Could not finish", "Check the files"); held back, the refusal reads as it does once
  // typing pauses, at its field, where the person is taken. Gives whether the job may start.
  const checkingAtStart = useRef(false);
  const passesCheck = async (): Promise<boolean> => {
    const text = own.current;
    if (checkedFor.current?.text === text && checkedFor.current.format === format) return true;
    if (checkingAtStart.current) return false;
    checkingAtStart.current = true;
    const mine = ++lastCheck.current;
    // The check rejects nothing the page sends; were it to, the start's own refusal would tell.
    const answer = await nativeCommands.checkPassphrase(text, format).catch(() => null);
    checkingAtStart.current = false;
    // Typing, the mode or the format changed meanwhile: the person is not done.
    if (lastCheck.current !== mine || own.current !== text) return false;
    checkedFor.current = { text, format };
    setCheckAnswer(answer);
    if (answer === null) return true;
    own.input.current?.focus();
    return false;
  };

  const startAfresh = (paths: string[]) => {
    setEmailStatus(null);
    setStarted(null);
    setInputs(paths);
    own.set('');
    again.set('');
    job.reset();
  };

  // Only a new delivery is acted on; the job and the fields are read as they are at that moment.
  useEffect(() => {
    if (!incoming || incoming.id === lastDelivery.current) return;
    lastDelivery.current = incoming.id;
    if (state.status === 'running') return;
    if (state.status === 'done') {
      if (onScreen !== null) setPending(incoming.paths);
      else startAfresh(incoming.paths);
      return;
    }
    setInputs((list) => appendNew(list, incoming.paths));
  }, [incoming]);

  const chooseFormat = useCallback((value: string) => setFormat(value as Format), []);
  const chooseMode = useCallback((value: string) => setMode(value as Mode), []);

  const start = async () => {
    if (mode === 'own' && !(await passesCheck())) return;
    setStarted(null);
    const request = { inputs: [...inputs], format, passphrase: mode === 'own' ? own.current : null };
    setStarted(await job.run((onEvent) => nativeCommands.startProtect(request, onEvent)));
  };

  const sendEmails = async () => {
    if (state.status !== 'done' || archivePath === null || toSend === null) return;
    const name = baseName(archivePath);
    const sizes =
      state.archiveBytes === null
        ? ''
        : uiText.progress.sizes(formatSize(state.archiveBytes), formatSize(state.bytes));
    const drafts = [archiveEmail(name, format), passphraseEmail(name, toSend, state.sha256, sizes)];
    try {
      for (const draft of drafts) await nativeCommands.composeEmail(draft.subject, draft.body);
      setEmailStatus('sent');
    } catch {
      setEmailStatus('failed');
    }
    nativeCommands.showInFolder(archivePath).catch(() => {});
  };

  const formatLabel = format === 'compatible' ? t.formatClassic : t.formatSecure;

  return (
    <PageLayout width="reading">
      <PageHeader title={t.title} />
      <div className="flex flex-col gap-space-l">
        {formShown ? (
          <form
            className="flex flex-col gap-space-l"
            onSubmit={(event) => {
              event.preventDefault();
              if (canStart) void start();
            }}
          >
            <InputsChoice
              inputs={inputs}
              browser={browser}
              onInputs={setInputs}
              onBrowser={setBrowser}
              startRef={focus.formStart}
            />
            {/* The verb the window was started with may choose the format; with no inputs yet, the
                action is disabled: both held back until a launch's inputs are in. */}
            <RadioGroup
              data-launch-dependent=""
              label={t.format}
              value={format}
              onChange={chooseFormat}
              options={FORMATS}
            />
            <RadioGroup
              label={t.passphrase}
              value={mode}
              onChange={chooseMode}
              options={MODES}
            />
            {mode === 'own' && (
              <div className="flex flex-col gap-space-s">
                <PassphraseField id="own-passphrase" label={t.ownLabel} text={own} shown={showPassphrase} error={problem} />
                <PassphraseField
                  id="own-passphrase-again"
                  label={t.againLabel}
                  text={again}
                  shown={showPassphrase}
                  error={mismatch ? t.mismatch : null}
                />
                <Checkbox isSelected={showPassphrase} onChange={setShowPassphrase}>
                  {uiText.showPassphrase}
                </Checkbox>
              </div>
            )}
            {nonAscii && <MessageBar variant="warning" title={t.nonAscii} />}
            {/* Standing advice, not news: the form comes back with it after every failure, and only
                the failure is to be read out then. */}
            <MessageBar variant="warning" title={t.unrecoverable} announce={false} />
            <div data-launch-dependent="">
              <Button type="submit" variant="primary" disabled={!canStart}>
                {t.action}
              </Button>
            </div>
          </form>
        ) : (
          <p data-job-summary="" className="truncate text-muted-foreground">
            {t.summary(inputs.map(baseName).join(', '), formatLabel)}
          </p>
        )}
        {onScreen !== null && <PassphraseOnce value={onScreen} description={t.sendAnotherWay} />}
        <JobOutcome
          state={state}
          {...jobLabels(t)}
          fingerprintHint={uiText.fingerprint.protectHint}
          onCancel={job.cancel}
          placeRef={focus.outcomePlace}
        >
          {toSend !== null && (
            <div className="flex flex-col items-start gap-space-xs">
              <Button variant="primary" onClick={() => void sendEmails()}>
                {t.send}
              </Button>
              <p className="text-sm text-muted-foreground">{t.sendHint}</p>
              <output>{emailStatus === 'sent' ? t.sent : emailStatus === 'failed' ? t.sendFailed : ''}</output>
            </div>
          )}
        </JobOutcome>
        {state.status === 'done' && (
          <div>
            <Button variant="secondary" onClick={() => (onScreen !== null ? setPending([]) : startAfresh([]))}>
              {t.again}
            </Button>
          </div>
        )}
      </div>
      <ConfirmDialog
        open={pending !== null}
        title={t.savedTitle}
        confirmLabel={t.savedConfirm}
        cancelLabel={t.savedCancel}
        onConfirm={() => {
          startAfresh(pending ?? []);
          setPending(null);
        }}
        onClose={() => setPending(null)}
        returnFocus={focus.resume}
      >
        <p>{t.savedBody}</p>
      </ConfirmDialog>
    </PageLayout>
  );
}

interface InputsChoiceProps {
  inputs: string[];
  browser: Browser;
  onInputs: (change: (inputs: string[]) => string[]) => void;
  onBrowser: (browser: Browser) => void;
  startRef: RefObject<HTMLButtonElement | null>;
}

// The files and folders to encrypt: rendered again only when they or the open browser change, so
// that a key typed into a passphrase field costs that field alone.
const InputsChoice = memo(function InputsChoice({ inputs, browser, onInputs, onBrowser, startRef }: InputsChoiceProps) {
  // The choosers do not fail for what this page sends; a refused call leaves the list alone.
  const pick = (folder: boolean) =>
    nativeCommands.pickInputs(folder).then((paths) => paths && onInputs(() => paths), () => {});
  return (
    <section aria-label={t.files} className="flex flex-col gap-space-s">
      <div className="flex flex-wrap gap-space-s">
        <Button ref={startRef} variant="secondary" onClick={() => void pick(false)}>
          {t.chooseFiles}
        </Button>
        <Button variant="secondary" onClick={() => void pick(true)}>
          {t.chooseFolder}
        </Button>
        <Button variant="outline" onClick={() => onBrowser('file')}>
          {uiText.browse.files}
        </Button>
        <Button variant="outline" onClick={() => onBrowser('folder')}>
          {uiText.browse.folders}
        </Button>
      </div>
      {browser !== null && (
        <BrowsePanel
          key={browser}
          label={browser === 'file' ? uiText.browse.labelFiles : uiText.browse.labelFolder}
          pick={browser}
          multiple={browser === 'file'}
          onUse={(paths) => onInputs((list) => appendNew(list, paths))}
          onClose={() => onBrowser(null)}
        />
      )}
      <PathList
        label={t.files}
        paths={inputs}
        empty={t.noFiles}
        onRemove={(path) => onInputs((list) => list.filter((p) => p !== path))}
      />
    </section>
  );
});
