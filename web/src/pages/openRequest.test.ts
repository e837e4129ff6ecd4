import { describe, expect, it } from 'vitest';
import { buildOpenRequest, type OpenForm } from './openRequest';

const form: OpenForm = {
  archive: '/r.orxz',
  passphrase: ' pw ',
  expectedFingerprint: '',
  needsPassphrase: true,
  destinationNeeded: false,
  chosenFolder: '/dest',
};

describe('buildOpenRequest', () => {
  it.each<[string, Partial<OpenForm>, object | null]>([
    ['beside the archive, passphrase untrimmed', {}, { archive: '/r.orxz', passphrase: ' pw ', into: null }],
    ['into the chosen folder', { destinationNeeded: true }, { archive: '/r.orxz', passphrase: ' pw ', into: '/dest' }],
    ['fingerprint trimmed', { expectedFingerprint: '  ab12 \n' }, { archive: '/r.orxz', passphrase: ' pw ', into: null, expectedSha256: 'ab12' }],
    ['a fingerprint of spaces is left out', { expectedFingerprint: '   ' }, { archive: '/r.orxz', passphrase: ' pw ', into: null }],
    ['no passphrase needed sends an empty one', { needsPassphrase: false }, { archive: '/r.orxz', passphrase: '', into: null }],
    ['no passphrase needed and none typed', { needsPassphrase: false, passphrase: '' }, { archive: '/r.orxz', passphrase: '', into: null }],
    ['no archive', { archive: null }, null],
    ['a needed passphrase missing', { passphrase: '' }, null],
    ['a needed folder missing', { destinationNeeded: true, chosenFolder: null }, null],
  ])('%s', (_, change, expected) => {
    const request = buildOpenRequest({ ...form, ...change });
    expect(request).toEqual(expected);
    if (request && !('expectedSha256' in expected!)) expect('expectedSha256' in request).toBe(false);
  });
});
