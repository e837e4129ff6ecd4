import { describe, expect, it } from 'vitest';
import type { EmailFill } from '../native/types';
import { mergeFill, type FillDelivery } from './deliveries';

const archiveMail: EmailFill = { archive: '/saved/r.orxz', passphrase: null, sha256: null };
const passphraseMail: EmailFill = { archive: null, passphrase: 'pw', sha256: 'ab' };
const held = (fill: EmailFill): FillDelivery => ({ id: 1, ...fill });

describe('mergeFill', () => {
  it.each<[string, FillDelivery | null, EmailFill, EmailFill]>([
    ['a first e-mail stands alone', null, archiveMail, archiveMail],
    ['archive, then passphrase', held(archiveMail), passphraseMail, { archive: '/saved/r.orxz', passphrase: 'pw', sha256: 'ab' }],
    ['passphrase, then archive', held(passphraseMail), archiveMail, { archive: '/saved/r.orxz', passphrase: 'pw', sha256: 'ab' }],
    [
      'a second archive starts afresh',
      held({ archive: '/saved/r.orxz', passphrase: 'pw', sha256: 'ab' }),
      { archive: '/saved/s.zip', passphrase: null, sha256: null },
      { archive: '/saved/s.zip', passphrase: null, sha256: null },
    ],
    ['a second passphrase starts afresh', held(passphraseMail), { archive: null, passphrase: 'qq', sha256: null }, { archive: null, passphrase: 'qq', sha256: null }],
    ['the new fingerprint wins', held({ archive: '/a.zip', passphrase: null, sha256: 'old' }), passphraseMail, { archive: '/a.zip', passphrase: 'pw', sha256: 'ab' }],
  ])('%s', (_, previous, answer, expected) => {
    expect(mergeFill(previous, answer, 2)).toEqual({ id: 2, ...expected });
  });
});
