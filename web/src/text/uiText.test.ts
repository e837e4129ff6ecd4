import { describe, expect, it } from 'vitest';
import type { FailureKind } from '../native/types';
import { failureText } from './failureText';
import { builderNotice, uiText } from './uiText';

// Every text of the tables, fixed ones as they are and templates filled with their parameter names.
function allTexts(node: unknown, key = ''): [string, string][] {
  if (typeof node === 'string') return [[key, node]];
  if (typeof node === 'function') {
    const args = Array.from({ length: node.length }, (_, i) => (i === 0 ? 2 : `v${i}`));
    return [[key, String(node(...args))]];
  }
  return Object.entries(node as object).flatMap(([k, v]) => allTexts(v, key ? `${key}.${k}` : k));
}

describe('interface texts', () => {
  it('use the typographic apostrophe in exactly the three short failure sentences', () => {
    const texts = [...allTexts(uiText), ...allTexts(failureText, 'failure')];
    const curly = texts.filter(([, t]) => t.includes('\u2019')).map(([k]) => k);
    expect(curly.sort()).toEqual(['drop.emailFailed', 'protect.copyFailed', 'protect.sendFailed']);
    expect(uiText.protect.copyFailed).toBe('Couldn\u2019t copy');
    expect(uiText.unlock.beside).toBe("The archive's folder");
  });

  it.each([
    [uiText.progress.bytesOf('1 kB', '2 MB'), '1 kB of 2 MB'],
    [uiText.progress.bytesDone('5 B'), '5 B so far'],
    [uiText.progress.filesOf('1,234', '2,000'), '1,234 of 2,000 files'],
    [uiText.progress.speed('3 MB'), '3 MB/s'],
    [uiText.progress.left('1 min 05 s'), '1 min 05 s left'],
    [uiText.progress.elapsed('42 s'), '42 s elapsed'],
    [uiText.progress.valueText('50%', '1 kB of 2 kB'), '50%, 1 kB of 2 kB'],
    [uiText.progress.sizes('1 kB', '3 kB'), 'Archive 1 kB, unpacked 3 kB'],
    [uiText.progress.summary(0, '0', '0 B', '0 s'), '0 files, 0 B, in 0 s'],
    [uiText.progress.summary(1, '1', '5 B', '1 s'), '1 file, 5 B, in 1 s'],
    [uiText.progress.summary(2, '2', '5 B', '1 s'), '2 files, 5 B, in 1 s'],
    [uiText.progress.summary(1234, '1,234', '5 B', '1 s'), '1,234 files, 5 B, in 1 s'],
    [uiText.protect.summary('a, b', '.zip'), 'a, b, .zip'],
    [uiText.unlock.summary('x.orxz', '/home/u'), 'x.orxz into /home/u'],
    [uiText.drop.remove('/a/b c'), 'Remove /a/b c'],
    [
      uiText.drop.skippedMixed('/a.zip, /b.orxz'),
      'Archives were not extracted: /a.zip, /b.orxz. Drop an archive on its own to extract it.',
    ],
    [
      uiText.drop.skippedMany('/b.zip'),
      'Extracting the first archive only. Not extracted: /b.zip. Extract them one at a time.',
    ],
    [uiText.email.archiveSubject('r.orxz'), 'Encrypted file: r.orxz'],
    [uiText.email.passphraseSubject('r.zip'), 'Passphrase for r.zip'],
  ])('template gives %j', (text, expected) => {
    expect(text).toBe(expected);
  });

  it('state a builder only as the build names one', () => {
    expect(builderNotice(null)).toBe(
      'Brevane is built by its open-source contributors; no company stands behind this build.',
    );
    expect(builderNotice({ name: 'Example Systems Ltd', country: 'Ireland' })).toBe(
      'Brevane is built by Example Systems Ltd, a company established in Ireland.',
    );
  });

  it('insert values unchanged, without escaping', () => {
    expect(uiText.drop.remove('<b>&"\'')).toBe('Remove <b>&"\'');
  });
});

describe('failure texts', () => {
  it.each<[FailureKind, string, string]>([
    ['wrongPassphrase', 'Wrong passphrase', 'Check the passphrase and try again. A lost passphrase cannot be recovered.'],
    ['damaged', 'The file is damaged or was changed', 'Nothing was extracted. Ask the sender for a new copy.'],
    ['unsupported', 'Not something this app can encrypt or extract', 'Choose a .orxz file or a zip.'],
    ['exists', 'Already there', 'Nothing was replaced. Choose another name or folder.'],
    ['cancelled', 'Cancelled', 'Nothing was written.'],
    [
      'wrongFile',
      'This is not the file that was sent',
      'The fingerprint does not match the one you entered. Nothing was extracted. Ask the sender for the file again.',
    ],
    ['other', 'Could not finish', 'Nothing was written. Check the files and try again.'],
  ])('%s has its title and next step', (kind, title, next) => {
    expect(failureText[kind]).toEqual({ title, next });
  });

  it('has exactly the seven kinds', () => {
    expect(Object.keys(failureText)).toHaveLength(7);
  });
});
