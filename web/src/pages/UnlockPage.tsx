// The Extract page: choose or receive an archive, give its passphrase and the expected
// fingerprint, choose where to extract, and extract.
import { memo, useEffect, useRef, useState, type RefObject } from 'react';
import { BrowsePanel } from '../parts/BrowsePanel';
import type { ArchiveDelivery, FillDelivery } from '../parts/deliveries';
import { PathList } from '../parts/PathList';
import { Button, Checkbox, FormField, MessageBar, PageHeader, PageLayout, RadioGroup, TextInput } from '../ds';
import { baseName } from '../jobs/format';
import { JobOutcome, jobLabels } from '../jobs/JobViews';
import { useJob } from '../jobs/useJob';
import { useJobFocus } from '../jobs/useJobFocus';
import { nativeCommands } from '../native/commands';
import { useLiveHold } from '../native/live';
import type { Inspection, OpenStarted } from '../native/types';
import { uiText } from '../text/uiText';
import { buildOpenRequest } from './openRequest';
import { PassphraseField } from './PassphraseField';
import { type TypedText, useTypedFacts, useTypedText } from './typedText';

const t = uiText.unlock;

type Destination = 'beside' | 'another';
type Browser = 'archive' | 'folder' | null;

export interface UnlockPageProps {
  initialArchive: string | null;
  incoming: ArchiveDelivery | null;
  email: FillDelivery | null;
  onDoneWithEmail: () => void;
}

export function UnlockPage({ initialArchive, incoming, email, onDoneWithEmail }: UnlockPageProps) {
  const [archive, setArchive] = useState<string | null>(initialArchive);
  const passphrase = useTypedText(() => updateTyped());
  const expected = useTypedText();
  const [, updateTyped] = useTypedFacts(() => ({ passphrase: passphrase.current !== '' }));
  const [showPassphrase, setShowPassphrase] = useState(false);
  const [destination, setDestination] = useState<Destination>('beside');
  const [chosenFolder, setChosenFolder] = useState<string | null>(null);
  const [started, setStarted] = useState<OpenStarted | null>(null);
  const [browser, setBrowser] = useState<Browser>(null);
  const [emailArchive, setEmailArchive] = useState<string | null>(null);
  const [inspection, setInspection] = useState<{ path: string; found: Inspection | null } | null>(null);
  // An archive from outside (the launch, a drop, an e-mail) whose passphrase field is to take focus.
  const [passphraseWanted, setPassphraseWanted] = useState<string | null>(initialArchive);
  const lastDelivery = useRef<number | null>(null);
  const lastFill = useRef<number | null>(null);
  const job = useJob();
  const { state } = job;
  const focus = useJobFocus(state.status);

  const current = inspection !== null && inspection.path === archive ? inspection.found : null;
  const needsPassphrase = current?.needsPassphrase ?? true;
  const fromEmail = archive !== null && archive === emailArchive;
  const destinationNeeded = destination === 'another' || fromEmail;
  // Read when asked for, so that the texts are those in the fields at that moment.
  const request = () =>
    buildOpenRequest({
      archive,
      passphrase: passphrase.current,
      expectedFingerprint: expected.current,
      needsPassphrase,
      destinationNeeded,
      chosenFolder,
    });
  // The texts decide whether there is a request only by the passphrase being empty or not, and a
  // change of that renders the page again.
  const ready = request() !== null;
  const formShown = state.status === 'idle' || state.status === 'failed';

  // Answers for an archive that has since changed are dropped.
  const archiveNow = useRef(archive);
  archiveNow.current = archive;
  const inspected = useRef<string | null>(null);
  useEffect(() => {
    inspected.current = archive === null ? null : inspected.current;
    if (archive === null || inspected.current === archive) return;
    inspected.current = archive;
    // A failed inspection leaves the passphrase asked for and warns of nothing.
    const settle = (found: Inspection | null) => {
      if (archiveNow.current === archive) setInspection({ path: archive, found });
    };
    nativeCommands.inspectArchive(archive).then(settle, () => settle(null));
  }, [archive]);

  const restart = () => {
    setStarted(null);
    job.reset();
  };

  // Only a new delivery is acted on; the job and the fields are read as they are at that moment.
  useEffect(() => {
    if (!incoming || incoming.id === lastDelivery.current) return;
    lastDelivery.current = incoming.id;
    if (state.status === 'running') return;
    setArchive(incoming.path);
    setPassphraseWanted(incoming.path);
    restart();
  }, [incoming]);

  useEffect(() => {
    if (!email || email.id === lastFill.current) return;
    lastFill.current = email.id;
    if (state.status === 'running') return;
    if (email.archive !== null) {
      setArchive(email.archive);
      setEmailArchive(email.archive);
      setDestination('another');
      setPassphraseWanted(email.archive);
    }
    passphrase.set(email.passphrase ?? '');
    expected.set(email.sha256 ?? '');
    restart();
  }, [email]);

  // Focus goes to the passphrase field of an archive from outside once its inspection has said that
  // one is needed. The page may still be hidden when that answer comes (the route changes on an
  // event of its own), so focus is tried again at each render until it has taken.
  useEffect(() => {
    if (passphraseWanted === null) return;
    if (passphraseWanted !== archive || !formShown) {
      setPassphraseWanted(null);
      return;
    }
    if (inspection?.path !== archive) return;
    if (needsPassphrase) passphrase.input.current?.focus();
    if (!needsPassphrase || document.activeElement === passphrase.input.current) setPassphraseWanted(null);
  });
  // Keys typed before then would go where focus was, and focus would move away under them.
  useLiveHold(passphraseWanted !== null);

  // After a success, once: open the destination and let go of the e-mails that brought the archive.
  const afterSuccess = useRef<OpenStarted | null>(null);
  useEffect(() => {
    if (state.status !== 'done' || started === null || afterSuccess.current === started) return;
    afterSuccess.current = started;
    nativeCommands.showInFolder(started.into).catch(() => {});
    if (fromEmail) onDoneWithEmail();
  }, [state.status, started, fromEmail, onDoneWithEmail]);

  const start = async () => {
    const asked = request();
    if (asked === null) return;
    setStarted(null);
    setStarted(await job.run((onEvent) => nativeCommands.startOpen(asked, onEvent)));
  };

  const another = () => {
    if (emailArchive !== null) {
      onDoneWithEmail();
      setEmailArchive(null);
      setDestination('beside');
    }
    setArchive(null);
    passphrase.set('');
    expected.set('');
    setShowPassphrase(false);
    restart();
  };

  const emailNote =
    email === null
      ? null
      : email.archive === null
        ? t.emailNeedsFile
        : email.passphrase === null && needsPassphrase
          ? t.emailNeedsPassphrase
          : t.emailFilled;
  const into =
    started?.into ?? (destination === 'another' && chosenFolder !== null ? chosenFolder : t.beside);

  return (
    <PageLayout width="reading">
      <PageHeader title={t.title} />
      <div className="flex flex-col gap-space-l">
        {current?.weakEncryption && <MessageBar variant="warning" title={t.weakEncryption} />}
        {formShown ? (
          <form
            className="flex flex-col gap-space-l"
            onSubmit={(event) => {
              event.preventDefault();
              void start();
            }}
          >
            {emailNote !== null && <MessageBar variant="info" title={emailNote} />}
            <ArchiveChoice
              archive={archive}
              browsing={browser === 'archive'}
              onArchive={setArchive}
              onBrowser={setBrowser}
              startRef={focus.formStart}
            />
            {needsPassphrase ? (
              <div className="flex flex-col gap-space-s">
                <PassphraseField id="open-passphrase" label={t.passphrase} text={passphrase} shown={showPassphrase} />
                <Checkbox isSelected={showPassphrase} onChange={setShowPassphrase}>
                  {uiText.showPassphrase}
                </Checkbox>
              </div>
            ) : (
              <MessageBar variant="info" title={t.notEncrypted} />
            )}
            <ExpectedFingerprint text={expected} />
            <DestinationChoice
              fromEmail={fromEmail}
              destination={destination}
              needed={destinationNeeded}
              chosenFolder={chosenFolder}
              browsing={browser === 'folder'}
              onDestination={setDestination}
              onFolder={setChosenFolder}
              onBrowser={setBrowser}
            />
            <div>
              <Button type="submit" variant="primary" disabled={!ready}>
                {t.action}
              </Button>
            </div>
          </form>
        ) : (
          <p data-job-summary="" className="truncate text-muted-foreground">
            {t.summary(baseName(archive), into)}
          </p>
        )}
        <JobOutcome
          state={state}
          {...jobLabels(t)}
          fingerprintHint={uiText.fingerprint.unlockHint}
          onCancel={job.cancel}
          placeRef={focus.outcomePlace}
        />
        {state.status === 'done' && (
          <div>
            <Button variant="secondary" onClick={another}>
              {t.again}
            </Button>
          </div>
        )}
      </div>
    </PageLayout>
  );
}

// The parts of the form around the two typed fields. Each is rendered again only when what it
// shows changes, so that a key typed into a field costs that field alone.

interface ArchiveChoiceProps {
  archive: string | null;
  browsing: boolean;
  onArchive: (path: string) => void;
  onBrowser: (browser: Browser) => void;
  startRef: RefObject<HTMLButtonElement | null>;
}

const ArchiveChoice = memo(function ArchiveChoice({ archive, browsing, onArchive, onBrowser, startRef }: ArchiveChoiceProps) {
  // The chooser does not fail for what this page sends; a refused call changes nothing.
  const pickArchive = () => nativeCommands.pickArchive().then((path) => path !== null && onArchive(path), () => {});
  return (
    <section aria-label={t.archive} className="flex flex-col gap-space-s">
      <div className="flex flex-wrap gap-space-s">
        <Button ref={startRef} variant="secondary" onClick={() => void pickArchive()}>
          {t.chooseArchive}
        </Button>
        <Button variant="outline" onClick={() => onBrowser('archive')}>
          {uiText.browse.archive}
        </Button>
      </div>
      {browsing && (
        <BrowsePanel
          label={uiText.browse.labelArchive}
          pick="file"
          onUse={(paths) => paths.length > 0 && onArchive(paths[0])}
          onClose={() => onBrowser(null)}
        />
      )}
      <PathList label={t.archive} paths={archive === null ? [] : [archive]} empty={t.noArchive} />
    </section>
  );
});

const ExpectedFingerprint = memo(function ExpectedFingerprint({ text }: { text: TypedText }) {
  return (
    <FormField id="open-fingerprint" label={t.expectedFingerprint} hint={t.expectedFingerprintHint}>
      <TextInput
        id="open-fingerprint"
        spellCheck={false}
        autoComplete="off"
        ref={text.input}
        defaultValue={text.current}
        onChange={text.onChange}
      />
    </FormField>
  );
});

const DESTINATIONS = [
  { id: 'beside', label: t.beside },
  { id: 'another', label: t.another },
];

interface DestinationChoiceProps {
  fromEmail: boolean;
  destination: Destination;
  needed: boolean;
  chosenFolder: string | null;
  browsing: boolean;
  onDestination: (destination: Destination) => void;
  onFolder: (path: string) => void;
  onBrowser: (browser: Browser) => void;
}

const DestinationChoice = memo(function DestinationChoice({
  fromEmail, destination, needed, chosenFolder, browsing, onDestination, onFolder, onBrowser,
}: DestinationChoiceProps) {
  // The chooser does not fail for what this page sends; a refused call changes nothing.
  const pickFolder = () => nativeCommands.pickFolder().then((path) => path !== null && onFolder(path), () => {});
  return (
    <section aria-label={t.into} className="flex flex-col gap-space-s">
      {!fromEmail && (
        <RadioGroup
          label={t.into}
          value={destination}
          onChange={(value: string) => onDestination(value as Destination)}
          options={DESTINATIONS}
        />
      )}
      {needed && (
        <>
          <div className="flex flex-wrap gap-space-s">
            <Button variant="secondary" onClick={() => void pickFolder()}>
              {t.chooseFolder}
            </Button>
            <Button variant="outline" onClick={() => onBrowser('folder')}>
              {uiText.browse.into}
            </Button>
          </div>
          {browsing && (
            <BrowsePanel
              label={uiText.browse.labelFolder}
              pick="folder"
              onUse={(paths) => paths.length > 0 && onFolder(paths[0])}
              onClose={() => onBrowser(null)}
            />
          )}
          <PathList label={t.into} paths={chosenFolder === null ? [] : [chosenFolder]} empty={t.noFolder} />
        </>
      )}
    </section>
  );
});
