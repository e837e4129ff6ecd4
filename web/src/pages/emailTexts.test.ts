import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { archiveEmail, archiveName, passphraseEmail } from './emailTexts';

const passphrase = 'correct horse battery staple tide ember quartz';
const sha256 = '0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef';

describe('e-mail drafts', () => {
  it('write the passphrase e-mail exactly as the e-mail intake expects to read it', () => {
    // Tests run from the web folder; the fixture is shared with the native tests.
    const golden = readFileSync(resolve('../tests/fixtures/mail/passphrase-mail-body.txt'), 'utf8');
    const draft = passphraseEmail('report.orxz', passphrase, sha256, '');
    expect(draft.body).toBe(golden);
    expect(draft.subject).toBe('Passphrase for report.orxz');
  });

  it('give the sizes and leave the fingerprint line empty when there is none', () => {
    const lines = passphraseEmail('r.zip', 'pw', null, 'Archive 1.2 kB, unpacked 3 kB').body.split('\n');
    expect(lines).toHaveLength(12);
    expect(lines[4]).toBe('SHA-256 fingerprint of r.zip:');
    expect(lines[5]).toBe('');
    expect(lines[7]).toBe('Size: Archive 1.2 kB, unpacked 3 kB');
  });

  it.each([
    ['default', 'Extract it with Brevane.'],
    ['compatible', 'Extract it with Brevane or 7-Zip.'],
  ] as const)('write the archive e-mail for the %s format', (format, opensWith) => {
    expect(archiveEmail('r.orxz', format)).toEqual({
      subject: 'Encrypted file: r.orxz',
      body:
        "I'm sending you r.orxz, encrypted with a passphrase. The file is attached.\n\n" +
        `The passphrase comes in a separate email. ${opensWith}`,
    });
  });

  it.each([
    ['/home/u/report.orxz', 'report.orxz'],
    ['C:\\out\\r.zip', 'r.zip'],
    ['r.zip', 'r.zip'],
  ])('name the archive %s as %s', (path, name) => {
    expect(archiveName(path)).toBe(name);
  });
});
