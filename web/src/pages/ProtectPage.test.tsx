import { StrictMode } from 'react';
import { fireEvent, render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';
import type { FilesDelivery } from '../parts/deliveries';
import type { Format } from '../native/types';
import { Counted, commitsDuring } from '../testing/commits';
import { changesBeyond } from '../testing/domChanges';
import { advance, FakeNative, settle } from '../testing/fakeNative';
import { ProtectPage } from './ProtectPage';
import { TYPING_PAUSE_MS } from './useSettledValue';

const sha = 'ab'.repeat(32);
const generated = { job: 3, output: '/home/u/docs.orxz', passphrase: 'tide-ember-quartz' };
const doneEvent = (archiveBytes: number | null = 2048) => ({
  kind: 'done',
  paths: ['/home/u/docs.orxz'],
  bytes: 1500,
  files: 2,
  sha256: sha,
  archiveBytes,
});
const cancelled = { kind: 'failed', failure: { kind: 'cancelled', message: 'Cancelled. Nothing was written.' } };

// Whole pages under a shared machine: give each test room.
vi.setConfig({ testTimeout: 30_000 });

let fake: FakeNative;
let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  fake = new FakeNative().answer('check_passphrase', null);
  user = userEvent.setup({ delay: null });
});
afterEach(() => fake.close());

function page(inputs: string[] = ['/home/u/docs'], incoming: FilesDelivery | null = null, format: Format = 'default') {
  const view = (delivery: FilesDelivery | null) => (
    <StrictMode>
      <Counted>
        <ProtectPage initialInputs={inputs} initialFormat={format} incoming={delivery} />
      </Counted>
    </StrictMode>
  );
  const result = render(view(incoming));
  return { ...result, deliver: async (paths: string[], id = Math.random()) => {
    result.rerender(view({ id, paths }));
    await settle();
  } };
}

const encrypt = () => screen.getByRole('button', { name: 'Encrypt' }) as HTMLButtonElement;
const listed = () => {
  const list = screen.queryByRole('list', { name: 'Files and folders' });
  return list ? within(list).getAllByRole('listitem').map((item) => item.firstChild!.textContent) : [];
};
const holds = () => fake.named('hold_passphrase').map((c) => c.args.unsaved);

// A clock that moves only when the test moves it, until the test ends.
function fakeClock() {
  vi.useFakeTimers();
  onTestFinished(() => {
    vi.useRealTimers();
  });
}

// Typing under the fake clock: one change a key (user-event waits on the real clock between
// steps).
async function typeKeys(field: HTMLElement, text: string) {
  for (const key of text) fireEvent.change(field, { target: { value: (field as HTMLInputElement).value + key } });
  await settle();
}

async function typeOwn(own: string, again: string) {
  await user.click(screen.getByRole('radio', { name: 'Type my own' }));
  if (own) await user.type(screen.getByLabelText('Your passphrase'), own);
  if (again) await user.type(screen.getByLabelText('Your passphrase again'), again);
  await settle();
}

async function runToDone(answer: object = generated, done: object = doneEvent()) {
  fake.answerOnce('start_protect', answer);
  await user.click(encrypt());
  await settle();
  await fake.push('start_protect', done);
}

describe('ProtectPage form', () => {
  it.each<[string, string[], string, string, boolean]>([
    ['generated passphrase with an input', ['/a'], '', '', true],
    ['no input', [], '', '', false],
    ['own passphrase repeated', ['/a'], 'secret words', 'secret words', true],
    ['own passphrase not repeated', ['/a'], 'secret words', '', false],
    ['own passphrase repeated wrongly', ['/a'], 'secret words', 'secret word', false],
  ])('can start: %s', async (_, inputs, own, again, enabled) => {
    page(inputs);
    if (own) await typeOwn(own, again);
    expect(encrypt().disabled).toBe(!enabled);
    expect(screen.queryByText('The two passphrases do not match.') !== null).toBe(again !== '' && again !== own);
  });

  it('applies only the answer to the latest passphrase check', async () => {
    page();
    await user.click(screen.getByRole('radio', { name: 'Type my own' }));
    fakeClock();
    const first = fake.defer('check_passphrase');
    await typeKeys(screen.getByLabelText('Your passphrase'), 'a');
    await advance(TYPING_PAUSE_MS);
    const second = fake.defer('check_passphrase');
    await typeKeys(screen.getByLabelText('Your passphrase'), 'b');
    await advance(TYPING_PAUSE_MS);
    second.resolve(null);
    await settle();
    first.resolve('Use at least 8 characters.');
    await settle();
    expect(screen.queryByText('Use at least 8 characters.')).toBeNull();
    expect(fake.named('check_passphrase').map((c) => c.args)).toEqual([
      { passphrase: 'a', format: 'default' },
      { passphrase: 'ab', format: 'default' },
    ]);
    fake.answerOnce('check_passphrase', 'Too short.');
    await typeKeys(screen.getByLabelText('Your passphrase again'), 'ab');
    // A change of format is checked at once.
    fireEvent.click(screen.getByRole('radio', { name: '.zip' }));
    await settle();
    expect(screen.getByText('Too short.')).toBeTruthy();
    expect(encrypt().disabled).toBe(true);
    expect(fake.named('check_passphrase').at(-1)!.args).toEqual({ passphrase: 'ab', format: 'compatible' });
  });

  it('checks the passphrase once typing pauses, and then shows the verdict', async () => {
    page();
    await user.click(screen.getByRole('radio', { name: 'Type my own' }));
    fakeClock();
    fake.answer('check_passphrase', 'Use at least 12 characters.');
    const field = screen.getByLabelText('Your passphrase');
    // Keys come quicker than the pause: nothing is checked while they do.
    for (const key of 'secret') {
      await typeKeys(field, key);
      await advance(TYPING_PAUSE_MS / 2);
    }
    await typeKeys(screen.getByLabelText('Your passphrase again'), 'secret');
    expect(fake.named('check_passphrase')).toEqual([]);
    await advance(TYPING_PAUSE_MS);
    expect(fake.named('check_passphrase').map((c) => c.args)).toEqual([{ passphrase: 'secret', format: 'default' }]);
    expect(screen.getByText('Use at least 12 characters.')).toBeTruthy();
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(encrypt().disabled).toBe(true);
  });

  // The native side refuses the passphrase on Encrypt with the same sentence as the check (a
  // failure of kind "other" whose message is that sentence): pressed before typing has paused,
  // before the check has answered, the page must still say what the check says, at the field, and
  // take the person there from the button.
  it.each([
    ['before typing pauses', false, 'Your passphrase'],
    ['once typing has paused', true, 'Your passphrase again'],
  ])('a weak own passphrase with Encrypt pressed %s reads as the check\u2019s verdict', async (_, paused, focused) => {
    const verdict = 'Use at least 6 different characters.';
    page();
    await user.click(screen.getByRole('radio', { name: 'Type my own' }));
    fakeClock();
    fake.answer('check_passphrase', verdict);
    fake.rejectOnce('start_protect', { kind: 'other', message: verdict });
    const field = screen.getByLabelText('Your passphrase');
    await typeKeys(field, 'aaaaaaaaaaaa');
    screen.getByLabelText('Your passphrase again').focus();
    await typeKeys(screen.getByLabelText('Your passphrase again'), 'aaaaaaaaaaaa');
    if (paused) await advance(TYPING_PAUSE_MS);
    // Pressed with the pointer: the button takes the focus, while it can.
    encrypt().focus();
    fireEvent.click(encrypt());
    await settle();
    expect(screen.queryByText('Could not finish')).toBeNull();
    expect(screen.queryByText(/Check the files/)).toBeNull();
    expect(fake.named('start_protect')).toEqual([]);
    expect(screen.getByText(verdict)).toBeTruthy();
    expect(field.getAttribute('aria-invalid')).toBe('true');
    expect(encrypt().disabled).toBe(true);
    expect(document.activeElement).toBe(screen.getByLabelText(focused));
    // What was typed is kept.
    expect((field as HTMLInputElement).value).toBe('aaaaaaaaaaaa');
  });

  it('warns about accented passphrases for .zip only', async () => {
    const warning = /^7-Zip on Windows may refuse/;
    page(['/a'], null, 'compatible');
    await typeOwn('café au lait', '');
    expect(screen.getByText(warning)).toBeTruthy();
    await user.click(screen.getByRole('radio', { name: '.orxz' }));
    expect(screen.queryByText(warning)).toBeNull();
  });

  it('replaces the inputs with the chooser\u2019s answer and keeps them when it is dismissed', async () => {
    page(['/a', '/b']);
    fake.answerOnce('pick_inputs', ['/c', '/d']);
    await user.click(screen.getByRole('button', { name: 'Choose files' }));
    await settle();
    expect(listed()).toEqual(['/c', '/d']);
    fake.answerOnce('pick_inputs', null);
    await user.click(screen.getByRole('button', { name: 'Choose folder' }));
    await settle();
    expect(fake.named('pick_inputs').map((c) => c.args)).toEqual([{ folder: false }, { folder: true }]);
    expect(listed()).toEqual(['/c', '/d']);
    await user.click(screen.getByRole('button', { name: 'Remove /c' }));
    expect(listed()).toEqual(['/d']);
  });
});

describe('ProtectPage keystrokes', () => {
  it.each(['Your passphrase', 'Your passphrase again'])(
    'a key typed into %s changes nothing on the page but that field',
    async (label) => {
      page(['/home/u/docs', '/home/u/x.txt']);
      await typeOwn('abc', 'x');
      const field = screen.getByLabelText(label);
      expect(await changesBeyond([field], () => user.type(field, 'd'))).toEqual([]);
      expect((field as HTMLInputElement).value).toMatch(/d$/);
    },
  );

  // The clock stands still: the check that follows a pause in typing is not part of a key's cost.
  it.each(['Your passphrase', 'Your passphrase again'])(
    'a key typed into %s renders nothing of the page when what the page shows stays the same',
    async (label) => {
      page(['/home/u/docs']);
      await user.click(screen.getByRole('radio', { name: 'Type my own' }));
      fakeClock();
      await typeKeys(screen.getByLabelText('Your passphrase'), 'abc');
      await typeKeys(screen.getByLabelText('Your passphrase again'), 'x');
      const field = screen.getByLabelText(label);
      expect(await commitsDuring(() => typeKeys(field, 'd'))).toBe(0);
      // What the page shows follows the texts as soon as it changes.
      expect(screen.getByText('The two passphrases do not match.')).toBeTruthy();
      expect(encrypt().disabled).toBe(true);
      const own = (screen.getByLabelText('Your passphrase') as HTMLInputElement).value;
      fireEvent.change(screen.getByLabelText('Your passphrase again'), { target: { value: own } });
      await settle();
      expect(screen.queryByText('The two passphrases do not match.')).toBeNull();
      await advance(TYPING_PAUSE_MS);
      expect(fake.named('check_passphrase').map((c) => c.args.passphrase)).toEqual([own]);
      expect(encrypt().disabled).toBe(false);
    },
  );
});

describe('ProtectPage job', () => {
  it('sends the request, shows the generated passphrase once and tells the close guard', async () => {
    page(['/home/u/docs', '/home/u/x.txt']);
    await settle();
    expect(holds()).toEqual([false]);
    await runToDone();
    expect(fake.named('start_protect')[0].args.request).toEqual({
      inputs: ['/home/u/docs', '/home/u/x.txt'],
      format: 'default',
      passphrase: null,
    });
    expect(screen.getByLabelText('Passphrase, shown once')).toHaveProperty('value', 'tide-ember-quartz');
    expect(document.querySelector('[data-job-summary]')!.textContent).toBe('docs, x.txt, .orxz');
    expect(holds()).toEqual([false, true]);
    expect(screen.getByText('Encrypted')).toBeTruthy();
  });

  it('lets go of the passphrase when the job is cancelled', async () => {
    page();
    fake.answerOnce('start_protect', generated);
    await user.click(encrypt());
    await settle();
    expect(holds()).toEqual([false, true]);
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(fake.named('cancel_job').map((c) => c.args)).toEqual([{ job: 3 }]);
    await fake.push('start_protect', cancelled);
    expect(holds()).toEqual([false, true, false]);
    expect(screen.queryByLabelText('Passphrase, shown once')).toBeNull();
    expect(screen.getByText('Cancelled')).toBeTruthy();
    expect(listed()).toEqual(['/home/u/docs']);
  });

  it('shows a rejected start as a failure and keeps the form', async () => {
    page();
    fake.rejectOnce('start_protect', { kind: 'exists', message: 'There is already /home/u/docs.orxz.' });
    await user.click(encrypt());
    await settle();
    expect(screen.getByText('Already there')).toBeTruthy();
    expect(screen.getByText('There is already /home/u/docs.orxz.')).toBeTruthy();
    expect(encrypt().disabled).toBe(false);
  });

  it('composes both drafts, then opens the archive\u2019s folder', async () => {
    page();
    await runToDone();
    await user.click(screen.getByRole('button', { name: 'Email it (2 messages)' }));
    await settle();
    const drafts = fake.named('compose_email').map((c) => c.args);
    expect(drafts).toHaveLength(2);
    expect(drafts[0].subject).toBe('Encrypted file: docs.orxz');
    expect(drafts[1].subject).toBe('Passphrase for docs.orxz');
    const lines = (drafts[1].body as string).split('\n');
    expect([lines[2], lines[5], lines[7]]).toEqual(['tide-ember-quartz', sha, 'Size: Archive 2 kB, unpacked 1.5 kB']);
    expect(screen.getByText('Two drafts opened in your mail app.')).toBeTruthy();
    expect(fake.named('show_in_folder').map((c) => c.args)).toEqual([{ path: '/home/u/docs.orxz' }]);
  });

  it('names the archive where the job placed it, not the name the start answer chose', async () => {
    // Another window took docs.orxz while this job wrote its archive, which went to the next free name.
    const placed = '/home/u/docs (2).orxz';
    page();
    await runToDone(generated, { ...doneEvent(), paths: [placed] });
    expect(screen.getByText(placed)).toBeTruthy();
    expect(screen.queryByText(generated.output)).toBeNull();
    expect(document.querySelector('[data-fingerprint]')!.textContent).toBe(sha);
    await user.click(screen.getByRole('button', { name: 'Show in folder' }));
    await user.click(screen.getByRole('button', { name: 'Email it (2 messages)' }));
    await settle();
    const [archive, passphrase] = fake.named('compose_email').map((c) => c.args);
    expect(archive.subject).toBe('Encrypted file: docs (2).orxz');
    expect((archive.body as string).split('\n')[0]).toContain('docs (2).orxz,');
    expect(passphrase.subject).toBe('Passphrase for docs (2).orxz');
    const lines = (passphrase.body as string).split('\n');
    expect([lines[0], lines[4], lines[5]]).toEqual(['Passphrase for docs (2).orxz:', 'SHA-256 fingerprint of docs (2).orxz:', sha]);
    expect(fake.named('show_in_folder').map((c) => c.args)).toEqual([{ path: placed }, { path: placed }]);
  });

  it('stops after a failed first draft and still opens the folder', async () => {
    page();
    await runToDone(generated, doneEvent(null));
    fake.rejectOnce('compose_email', { kind: 'other', message: 'xdg-open failed' });
    await user.click(screen.getByRole('button', { name: 'Email it (2 messages)' }));
    await settle();
    expect(fake.named('compose_email')).toHaveLength(1);
    expect(screen.getByText('Couldn\u2019t open your mail app.')).toBeTruthy();
    expect(screen.queryByText('xdg-open failed')).toBeNull();
    expect(fake.named('show_in_folder')).toHaveLength(1);
  });

  it('sends the typed passphrase in the e-mail when the user chose one', async () => {
    page();
    await typeOwn('my own words', 'my own words');
    await runToDone({ ...generated, passphrase: null }, doneEvent(null));
    expect(screen.queryByLabelText('Passphrase, shown once')).toBeNull();
    expect(holds()).toEqual([false]);
    await user.click(screen.getByRole('button', { name: 'Email it (2 messages)' }));
    await settle();
    const body = fake.named('compose_email')[1].args.body as string;
    expect(body.split('\n')[2]).toBe('my own words');
    expect(body.split('\n')[7]).toBe('Size: ');
  });
});

describe('ProtectPage copy of the generated passphrase', () => {
  // A screen reader in the desktop window hears a node inserted into a live region, but not a text
  // changed in place inside one. So each press of Copy must insert its result as a new node, and
  // nothing else that reads itself out (the outcome's alert) may be inserted or changed again.
  it.each<[string, () => Promise<void>, string]>([
    ['a copy that worked', () => Promise.resolve(), 'Passphrase copied'],
    ['a refused copy', () => Promise.reject(new Error('refused')), 'Couldn\u2019t copy'],
  ])('announces each press once as a new node, and not the outcome again: %s', async (_, write, said) => {
    page();
    await runToDone();
    const writeText = vi.spyOn(navigator.clipboard, 'writeText').mockImplementation(write);
    onTestFinished(() => writeText.mockRestore());
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('Encrypted');
    const records: MutationRecord[] = [];
    const watch = new MutationObserver((found) => records.push(...found));
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    onTestFinished(() => watch.disconnect());
    const taken = () => {
      records.push(...watch.takeRecords());
      return records.splice(0);
    };
    const copy = screen.getByRole('button', { name: 'Copy passphrase' });
    const announced: Node[] = [];
    for (let press = 1; press <= 3; press += 1) {
      await user.click(copy);
      await settle();
      const changes = taken();
      const inserted = changes
        .flatMap((record) => [...record.addedNodes])
        .filter((node) => node instanceof HTMLElement && node.closest('output') !== null && node.textContent === said);
      expect(inserted, `press ${press}`).toHaveLength(1);
      announced.push(inserted[0]);
      const touchingAlert = changes.filter(
        (record) =>
          alert.contains(record.target) ||
          [...record.addedNodes, ...record.removedNodes].some((node) => node.contains(alert)),
      );
      expect(touchingAlert, `press ${press}`).toEqual([]);
    }
    expect(new Set(announced).size).toBe(3);
    expect(writeText).toHaveBeenCalledTimes(3);
    expect(screen.getByRole('alert')).toBe(alert);
  });
});

describe('ProtectPage deliveries', () => {
  it('adds new paths while idle and ignores them while the job runs', async () => {
    const view = page(['/a']);
    await view.deliver(['/a', '/b']);
    expect(listed()).toEqual(['/a', '/b']);
    fake.answerOnce('start_protect', generated);
    await user.click(encrypt());
    await settle();
    await view.deliver(['/c']);
    await fake.push('start_protect', cancelled);
    expect(listed()).toEqual(['/a', '/b']);
  });

  it('asks about the shown passphrase first; "Go back" keeps everything', async () => {
    const view = page(['/a']);
    await runToDone();
    await view.deliver(['/c']);
    const dialog = screen.getByRole('dialog');
    expect(within(dialog).getByText('Have you saved the passphrase?')).toBeTruthy();
    await user.click(within(dialog).getByRole('button', { name: 'Go back' }));
    await settle();
    expect(screen.getByLabelText('Passphrase, shown once')).toBeTruthy();
    expect(screen.getByText('Encrypted')).toBeTruthy();
    expect(holds()).toEqual([false, true]);
  });

  it('starts afresh with the delivered paths once the passphrase is saved', async () => {
    const view = page(['/a']);
    await runToDone();
    await view.deliver(['/c']);
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'I have saved it' }));
    await settle();
    expect(listed()).toEqual(['/c']);
    expect(screen.queryByLabelText('Passphrase, shown once')).toBeNull();
    expect(holds()).toEqual([false, true, false]);
  });

  it('starts afresh at once after a job with the user\u2019s own passphrase', async () => {
    const view = page(['/a']);
    await typeOwn('my own words', 'my own words');
    await runToDone({ ...generated, passphrase: null });
    await view.deliver(['/c']);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(listed()).toEqual(['/c']);
    expect((screen.getByLabelText('Your passphrase') as HTMLInputElement).value).toBe('');
  });
});

describe('ProtectPage focus and keys', () => {
  const focusedText = () => document.activeElement?.textContent;

  it('encrypts on Enter in a passphrase field, but not while "Encrypt" is disabled', async () => {
    page(['/a']);
    await typeOwn('secret words', 'secret word');
    await user.type(screen.getByLabelText('Your passphrase again'), '{Enter}');
    await settle();
    expect(fake.named('start_protect')).toHaveLength(0);
    fake.answerOnce('start_protect', { ...generated, passphrase: null });
    await user.type(screen.getByLabelText('Your passphrase again'), 's{Enter}');
    await settle();
    expect(fake.named('start_protect').map((c) => c.args.request)).toEqual([
      { inputs: ['/a'], format: 'default', passphrase: 'secret words' },
    ]);
  });

  it('follows the job: Cancel, the outcome\u2019s title, then the new form past the saved-passphrase question', async () => {
    page(['/a']);
    fake.answerOnce('start_protect', generated);
    encrypt().focus();
    await user.keyboard('{Enter}');
    await settle();
    expect(focusedText()).toBe('Cancel');
    await fake.push('start_protect', doneEvent());
    expect(focusedText()).toBe('Encrypted');
    await user.click(screen.getByRole('button', { name: 'Encrypt more' }));
    await user.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'I have saved it' }));
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focusedText()).toBe('Choose files');
  });

  it('leaves focus where the user has put it when the job ends', async () => {
    page(['/a']);
    fake.answerOnce('start_protect', generated);
    await user.click(encrypt());
    await settle();
    const box = screen.getByLabelText('Passphrase, shown once');
    box.focus();
    await fake.push('start_protect', doneEvent());
    expect(document.activeElement).toBe(box);
  });
});
