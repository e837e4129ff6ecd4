import { StrictMode, type ReactNode } from 'react';
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeNative, settle } from '../testing/fakeNative';
import { useDeliveries } from './useDeliveries';

let fake: FakeNative;
beforeEach(() => {
  window.location.hash = '';
  fake = new FakeNative().answer('launch', { action: null, paths: [], classic: false });
});
afterEach(() => fake.close());

async function mount() {
  const wrapper = ({ children }: { children: ReactNode }) => <StrictMode>{children}</StrictMode>;
  const hook = renderHook(() => useDeliveries(), { wrapper });
  await settle();
  return hook;
}

const drop = (paths: string[]) => fake.push('watch_drag_drop', { kind: 'drop', paths });

describe('drops', () => {
  it.each([
    ['files', ['/a', '/b.txt'], { files: ['/a', '/b.txt'], archive: null, warning: null, hash: '#protect', forgets: 0 }],
    [
      'files and archives',
      ['/a', '/x.zip', '/y.ORXZ'],
      {
        files: ['/a'],
        archive: null,
        warning: 'Archives were not extracted: /x.zip, /y.ORXZ. Drop an archive on its own to extract it.',
        hash: '#protect',
        forgets: 0,
      },
    ],
    [
      'two archives',
      ['/x.orxz', '/y.zip'],
      {
        files: null,
        archive: '/x.orxz',
        warning: 'Extracting the first archive only. Not extracted: /y.zip. Extract them one at a time.',
        hash: '#unlock',
        forgets: 1,
      },
    ],
    ['an archive', ['/x.orxz'], { files: null, archive: '/x.orxz', warning: null, hash: '#unlock', forgets: 1 }],
    ['an e-mail with a file', ['/m.eml', '/a'], { files: ['/m.eml', '/a'], archive: null, warning: null, hash: '#protect', forgets: 0 }],
  ])('of %s', async (_, paths, want) => {
    window.location.hash = '#notices';
    const hook = await mount();
    await drop(paths);
    const { files, archive, warning } = hook.result.current;
    expect(files?.paths ?? null).toEqual(want.files);
    expect(archive?.path ?? null).toEqual(want.archive);
    expect(warning).toBe(want.warning);
    expect(window.location.hash).toBe(want.hash);
    expect(fake.named('forget_emails')).toHaveLength(want.forgets);
    expect(fake.named('read_emails')).toHaveLength(0);
  });

  it('gives each delivery a new id and clears the warning on a clean drop', async () => {
    const hook = await mount();
    await drop(['/a', '/x.zip']);
    const first = hook.result.current.files!.id;
    await drop(['/a']);
    expect(hook.result.current.files!.id).not.toBe(first);
    expect(hook.result.current.warning).toBeNull();
  });

  it('follows a drag over the window', async () => {
    const hook = await mount();
    await fake.push('watch_drag_drop', { kind: 'enter' });
    expect(hook.result.current.dropping).toBe(true);
    await fake.push('watch_drag_drop', { kind: 'leave' });
    expect(hook.result.current.dropping).toBe(false);
    await fake.push('watch_drag_drop', { kind: 'enter' });
    await drop(['/a']);
    expect(hook.result.current.dropping).toBe(false);
  });
});

describe('dropped e-mails', () => {
  const archiveMail = { archive: '/saved/r.orxz', passphrase: null, sha256: null };
  const passphraseMail = { archive: null, passphrase: 'pw', sha256: 'ab' };

  it('add an archive e-mail and its passphrase e-mail up to one fill', async () => {
    const hook = await mount();
    fake.answerOnce('read_emails', archiveMail);
    await drop(['/1.eml']);
    expect(hook.result.current.fill).toMatchObject(archiveMail);
    expect(window.location.hash).toBe('#unlock');
    fake.answerOnce('read_emails', passphraseMail);
    await drop(['/2.EML']);
    expect(fake.named('read_emails').map((c) => c.args)).toEqual([{ paths: ['/1.eml'] }, { paths: ['/2.EML'] }]);
    expect(hook.result.current.fill).toMatchObject({ archive: '/saved/r.orxz', passphrase: 'pw', sha256: 'ab' });
    expect(hook.result.current.archive).toBeNull();
  });

  it('merge two reads in the order their answers arrive', async () => {
    const hook = await mount();
    const first = fake.defer('read_emails');
    await drop(['/1.eml']);
    const second = fake.defer('read_emails');
    await drop(['/2.eml']);
    second.resolve(passphraseMail);
    await settle();
    first.resolve(archiveMail);
    await settle();
    expect(hook.result.current.fill).toMatchObject({ archive: '/saved/r.orxz', passphrase: 'pw', sha256: 'ab' });
  });

  it('send the e-mail files to Encrypt when they bring only a fingerprint', async () => {
    const hook = await mount();
    fake.answerOnce('read_emails', { archive: null, passphrase: null, sha256: 'ab' });
    await drop(['/1.eml', '/2.eml']);
    expect(hook.result.current.files?.paths).toEqual(['/1.eml', '/2.eml']);
    expect(hook.result.current.fill).toBeNull();
    expect(window.location.hash).toBe('#protect');
  });

  it('show the page\u2019s own sentence when the read fails, and change nothing else', async () => {
    const hook = await mount();
    fake.answerOnce('read_emails', passphraseMail);
    await drop(['/1.eml']);
    window.location.hash = '#notices';
    fake.rejectOnce('read_emails', 'no attachment in /2.eml');
    await drop(['/2.eml']);
    expect(hook.result.current.warning).toBe('Couldn\u2019t read the email. Save it again, or choose the file by hand.');
    expect(hook.result.current.fill).toMatchObject(passphraseMail);
    expect(window.location.hash).toBe('#notices');
  });

  it('are forgotten when an archive is dropped', async () => {
    const hook = await mount();
    fake.answerOnce('read_emails', archiveMail);
    await drop(['/1.eml']);
    await drop(['/x.zip']);
    expect(hook.result.current.fill).toBeNull();
    expect(fake.named('forget_emails')).toHaveLength(1);
    expect(hook.result.current.archive?.path).toBe('/x.zip');
  });
});
