// The two e-mail drafts that hand an archive to its recipient: the archive in one, the
// passphrase and fingerprint in the other. The e-mail intake reads the second one back.
import type { Format } from '../native/types';
import { uiText } from '../text/uiText';

export interface Draft {
  subject: string;
  body: string;
}

// The last component of an archive path, as the drafts name it.
export function archiveName(path: string): string {
  return path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
}

export function archiveEmail(name: string, format: Format): Draft {
  const opensWith = format === 'compatible' ? uiText.email.opensWithClassic : uiText.email.opensWithSecure;
  return { subject: uiText.email.archiveSubject(name), body: uiText.email.archiveBody(name, opensWith) };
}

// `sizes` is the "Archive …, unpacked …" text, or empty when the archive's size is unknown.
export function passphraseEmail(name: string, passphrase: string, sha256: string | null, sizes: string): Draft {
  return {
    subject: uiText.email.passphraseSubject(name),
    body: uiText.email.passphraseBody(name, passphrase, sha256 ?? '', sizes),
  };
}
