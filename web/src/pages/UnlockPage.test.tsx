import { StrictMode } from 'react';
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ArchiveDelivery, FillDelivery } from '../parts/deliveries';
import { Counted, commitsDuring } from '../testing/commits';
import { changesBeyond } from '../testing/domChanges';
import { FakeNative, settle } from '../testing/fakeNative';
import { UnlockPage } from './UnlockPage';

const encrypted = { format: 'ORX1', detail: '', needsPassphrase: true, weakEncryption: false };
const plainZip = { format: 'ZIP', detail: '', needsPassphrase: false, weakEncryption: false };
const zipCrypto = { format: 'ZIP', detail: '', needsPassphrase: true, weakEncryption: true };
const done = { kind: 'done', paths: ['/dest/r'], bytes: 10, files: 1, sha256: 'cd'.repeat(32), archiveBytes: null };
const weak = /^This zip used ZipCrypto/;

// Whole pages under a shared machine: give each test room.
vi.setConfig({ testTimeout: 30_000 });

let fake: FakeNative;
let user: ReturnType<typeof userEvent.setup>;
beforeEach(() => {
  fake = new FakeNative().answer('inspect_archive', encrypted);
  user = userEvent.setup({ delay: null });
});
afterEach(() => fake.close());

interface Props {
  archive?: string | null;
  incoming?: ArchiveDelivery | null;
  email?: FillDelivery | null;
}

function page(first: Props = {}) {
  const onDoneWithEmail = vi.fn();
  let props: Required<Props> = { archive: null, incoming: null, email: null, ...first };
  const view = () => (
    <StrictMode>
      <Counted>
        <UnlockPage initialArchive={props.archive} incoming={props.incoming} email={props.email} onDoneWithEmail={onDoneWithEmail} />
      </Counted>
    </StrictMode>
  );
  const result = render(view());
  const update = async (change: Props) => {
    props = { ...props, ...change };
    result.rerender(view());
    await settle();
  };
  return { onDoneWithEmail, update };
}

const extract = () => screen.getByRole('button', { name: 'Extract' }) as HTMLButtonElement;
const passphraseField = () => screen.queryByLabelText('Passphrase') as HTMLInputElement | null;
const fill = (id: number, archive: string | null, passphrase: string | null, sha256: string | null) => ({
  id,
  archive,
  passphrase,
  sha256,
});

async function startWith(answer = { job: 4, into: '/dest' }) {
  fake.answerOnce('start_open', answer);
  await user.click(extract());
  await settle();
}

describe('UnlockPage form', () => {
  it('asks for the passphrase until the inspection answers, and drops a stale answer', async () => {
    const first = fake.defer('inspect_archive');
    page({ archive: '/a.zip' });
    await settle();
    expect(passphraseField()).not.toBeNull();
    fake.answerOnce('pick_archive', '/b.orxz');
    const second = fake.defer('inspect_archive');
    await user.click(screen.getByRole('button', { name: 'Choose archive' }));
    await settle();
    expect(passphraseField()).not.toBeNull();
    second.resolve(plainZip);
    await settle();
    expect(passphraseField()).toBeNull();
    first.resolve(encrypted);
    await settle();
    expect(passphraseField()).toBeNull();
    expect(screen.getByText('This zip is not encrypted, so no passphrase is needed.')).toBeTruthy();
    expect(fake.named('inspect_archive').map((c) => c.args.archive)).toEqual(['/a.zip', '/b.orxz']);
  });

  it('sends an empty passphrase for an unencrypted zip even after one was filled in', async () => {
    fake.answer('inspect_archive', plainZip);
    page({ archive: '/p.zip', email: fill(1, null, 'pw', null) });
    await settle();
    await startWith();
    expect(fake.named('start_open')[0].args.request).toEqual({ archive: '/p.zip', passphrase: '', into: null });
  });

  it('sends the trimmed fingerprint and the chosen folder', async () => {
    page({ archive: '/r.orxz' });
    await settle();
    await user.type(passphraseField()!, ' pw');
    await user.type(screen.getByLabelText('Expected fingerprint (optional)'), '  abc  ');
    await user.click(screen.getByRole('radio', { name: 'Another folder' }));
    expect(extract().disabled).toBe(true);
    fake.answerOnce('pick_folder', '/dest');
    await user.click(screen.getByRole('button', { name: 'Choose folder' }));
    await settle();
    await startWith();
    expect(fake.named('start_open')[0].args.request).toEqual({
      archive: '/r.orxz',
      passphrase: ' pw',
      into: '/dest',
      expectedSha256: 'abc',
    });
    expect(document.querySelector('[data-job-summary]')!.textContent).toBe('r.orxz into /dest');
  });

  it('keeps the weak-encryption warning through the job and its outcome', async () => {
    fake.answer('inspect_archive', zipCrypto);
    page({ archive: '/old.zip' });
    await settle();
    expect(screen.getByText(weak)).toBeTruthy();
    await user.type(passphraseField()!, 'pw');
    await startWith();
    expect(screen.getByText(weak)).toBeTruthy();
    await fake.push('start_open', done);
    expect(screen.getByText(weak)).toBeTruthy();
    expect(screen.getByText('Extracted')).toBeTruthy();
  });
});

describe('UnlockPage keystrokes', () => {
  it.each(['Passphrase', 'Expected fingerprint (optional)'])(
    'a key typed into %s changes nothing on the page but that field',
    async (label) => {
      page({ archive: '/r.orxz' });
      await settle();
      await user.click(screen.getByRole('radio', { name: 'Another folder' }));
      await user.type(passphraseField()!, 'pw');
      await user.type(screen.getByLabelText('Expected fingerprint (optional)'), 'ab');
      const field = screen.getByLabelText(label);
      expect(await changesBeyond([field], () => user.type(field, 'c'))).toEqual([]);
      expect((field as HTMLInputElement).value).toMatch(/c$/);
      expect(await commitsDuring(() => user.type(field, 'd'))).toBe(0);
    },
  );

  it('enables Extract as the passphrase fills and sends the texts as they are at that moment', async () => {
    page({ archive: '/r.orxz' });
    await settle();
    expect(extract().disabled).toBe(true);
    await user.type(passphraseField()!, 'p');
    expect(extract().disabled).toBe(false);
    await user.type(passphraseField()!, 'w');
    await user.type(screen.getByLabelText('Expected fingerprint (optional)'), ' ab ');
    await startWith();
    expect(fake.named('start_open').map((c) => c.args.request)).toEqual([
      { archive: '/r.orxz', passphrase: 'pw', into: null, expectedSha256: 'ab' },
    ]);
  });
});

describe('UnlockPage e-mails', () => {
  it('fills in from the passphrase e-mail, then the archive e-mail', async () => {
    const view = page();
    await view.update({ email: fill(1, null, 'pw', 'ef'.repeat(32)) });
    expect(screen.getByText('Passphrase filled in. Now drop the email that has the file.')).toBeTruthy();
    expect(passphraseField()!.value).toBe('pw');
    expect((screen.getByLabelText('Expected fingerprint (optional)') as HTMLInputElement).value).toBe('ef'.repeat(32));
    expect(screen.getByRole('radio', { name: 'Another folder' })).toBeTruthy();
    await view.update({ email: fill(2, '/saved/r.orxz', 'pw', 'ef'.repeat(32)) });
    expect(screen.getByText('Filled in from the emails. Choose a folder, then extract.')).toBeTruthy();
    expect(screen.queryByRole('radio', { name: 'Another folder' })).toBeNull();
    expect(screen.getByText('No folder chosen yet.')).toBeTruthy();
    expect(extract().disabled).toBe(true);
  });

  it('asks for the passphrase e-mail after an archive e-mail alone', async () => {
    const view = page({ archive: '/r.orxz' });
    await user.type(passphraseField()!, 'typed');
    await view.update({ email: fill(1, '/saved/r.orxz', null, null) });
    expect(passphraseField()!.value).toBe('');
    expect(screen.getByText('File taken from the email. Now drop the email that has the passphrase.')).toBeTruthy();
  });

  it('brings the destination choice back for another archive, still on another folder', async () => {
    const view = page();
    await view.update({ email: fill(1, '/saved/r.orxz', 'pw', null) });
    fake.answerOnce('pick_archive', '/other.orxz');
    await user.click(screen.getByRole('button', { name: 'Choose archive' }));
    await settle();
    expect((screen.getByRole('radio', { name: 'Another folder' }) as HTMLInputElement).checked).toBe(true);
  });

  it('opens the destination and forgets the e-mails once after a success', async () => {
    const view = page();
    await view.update({ email: fill(1, '/saved/r.orxz', 'pw', null) });
    fake.answerOnce('pick_folder', '/dest');
    await user.click(screen.getByRole('button', { name: 'Choose folder' }));
    await settle();
    await startWith({ job: 4, into: '/dest' });
    await fake.push('start_open', done);
    await view.update({ email: null });
    expect(fake.named('show_in_folder').map((c) => c.args)).toEqual([{ path: '/dest' }]);
    expect(view.onDoneWithEmail).toHaveBeenCalledTimes(1);
    expect(document.querySelector('[data-job-summary]')!.textContent).toBe('r.orxz into /dest');
    await user.click(screen.getByRole('button', { name: 'Extract another' }));
    await settle();
    expect(view.onDoneWithEmail).toHaveBeenCalledTimes(2);
    expect(screen.getByText('No archive chosen yet. Choose a .orxz or .zip file to extract.')).toBeTruthy();
    expect(screen.queryByText(/^Filled in/)).toBeNull();
    expect((screen.getByRole('radio', { name: "The archive's folder" }) as HTMLInputElement).checked).toBe(true);
  });

  it('ignores a delivered archive or e-mail while the job runs', async () => {
    const view = page({ archive: '/r.orxz' });
    await user.type(passphraseField()!, 'pw');
    await startWith();
    await view.update({ incoming: { id: 1, path: '/x.zip' }, email: fill(2, '/saved/y.zip', 'q', null) });
    await fake.push('start_open', { kind: 'failed', failure: { kind: 'wrongPassphrase', message: '' } });
    expect(within(screen.getByRole('list', { name: 'Archive' })).getByText('/r.orxz')).toBeTruthy();
    expect(passphraseField()!.value).toBe('pw');
    expect(screen.getByText('Wrong passphrase')).toBeTruthy();
  });
});

describe('UnlockPage focus and keys', () => {
  it.each<[string, (view: ReturnType<typeof page>) => Promise<void>, Props]>([
    ['the archive it was created with', async () => {}, { archive: '/r.orxz' }],
    ['a delivered archive', (view) => view.update({ incoming: { id: 1, path: '/r.orxz' } }), {}],
    ['an archive e-mail', (view) => view.update({ email: fill(1, '/r.orxz', null, null) }), {}],
  ])('puts focus on the passphrase field for %s once the inspection asks for one', async (_, receive, first) => {
    const inspection = fake.defer('inspect_archive');
    const view = page(first);
    await settle();
    await receive(view);
    expect(document.activeElement).toBe(document.body);
    inspection.resolve(encrypted);
    await settle();
    expect(document.activeElement).toBe(passphraseField());
  });

  it('asks for the passphrase with focus after a failed inspection too', async () => {
    fake.rejectOnce('inspect_archive', { kind: 'damaged', message: '' });
    page({ archive: '/r.orxz' });
    await settle();
    expect(document.activeElement).toBe(passphraseField());
  });

  it('extracts on Enter in a field once there is a request', async () => {
    page({ archive: '/r.orxz' });
    await settle();
    await user.type(screen.getByLabelText('Expected fingerprint (optional)'), '{Enter}');
    await settle();
    expect(fake.named('start_open')).toHaveLength(0);
    fake.answerOnce('start_open', { job: 4, into: '/' });
    await user.type(passphraseField()!, 'pw{Enter}');
    await settle();
    expect(fake.named('start_open').map((c) => c.args.request)).toEqual([{ archive: '/r.orxz', passphrase: 'pw', into: null }]);
    expect(document.activeElement?.textContent).toBe('Cancel');
  });
});
