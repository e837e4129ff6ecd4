// What the page says for each kind of failure: a heading and the next step.
import type { FailureKind } from '../native/types';

export interface FailureWords {
  readonly title: string;
  readonly next: string;
}

export const failureText: { readonly [K in FailureKind]: FailureWords } = {
  wrongPassphrase: {
    title: 'Wrong passphrase',
    next: 'Check the passphrase and try again. A lost passphrase cannot be recovered.',
  },
  damaged: {
    title: 'The file is damaged or was changed',
    next: 'Nothing was extracted. Ask the sender for a new copy.',
  },
  unsupported: {
    title: 'Not something this app can encrypt or extract',
    next: 'Choose a .orxz file or a zip.',
  },
  exists: {
    title: 'Already there',
    next: 'Nothing was replaced. Choose another name or folder.',
  },
  cancelled: {
    title: 'Cancelled',
    next: 'Nothing was written.',
  },
  wrongFile: {
    title: 'This is not the file that was sent',
    next: 'The fingerprint does not match the one you entered. Nothing was extracted. Ask the sender for the file again.',
  },
  other: {
    title: 'Could not finish',
    next: 'Nothing was written. Check the files and try again.',
  },
};
