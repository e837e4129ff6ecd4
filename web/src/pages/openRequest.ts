// The extraction request the Extract page would send, or null while something is missing.
import type { OpenRequest } from '../native/types';

export interface OpenForm {
  archive: string | null;
  passphrase: string;
  expectedFingerprint: string;
  needsPassphrase: boolean;
  destinationNeeded: boolean;
  chosenFolder: string | null;
}

export function buildOpenRequest(form: OpenForm): OpenRequest | null {
  if (form.archive === null) return null;
  if (form.needsPassphrase && form.passphrase === '') return null;
  if (form.destinationNeeded && form.chosenFolder === null) return null;
  const expected = form.expectedFingerprint.trim();
  return {
    archive: form.archive,
    // The passphrase goes as typed: spaces may be part of it.
    passphrase: form.needsPassphrase ? form.passphrase : '',
    into: form.destinationNeeded ? form.chosenFolder : null,
    ...(expected !== '' && { expectedSha256: expected }),
  };
}
