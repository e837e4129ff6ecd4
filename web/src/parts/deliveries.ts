// What the page root hands the working pages: each delivery carries a fresh id, and a page
// acts on a delivery only when its id is new.
import type { EmailFill } from '../native/types';

export interface FilesDelivery {
  id: number;
  paths: string[];
}

export interface ArchiveDelivery {
  id: number;
  path: string;
}

export interface FillDelivery extends EmailFill {
  id: number;
}

export function deliveryId(): number {
  return Date.now() + Math.random();
}

// Dropped e-mails arrive one at a time: an archive e-mail and its passphrase e-mail, in
// either order, add up to one fill; an e-mail that would bring a second archive or a second
// passphrase starts a new one.
export function mergeFill(previous: FillDelivery | null, answer: EmailFill, id: number): FillDelivery {
  const complementary =
    previous !== null &&
    !(previous.archive !== null && answer.archive !== null) &&
    !(previous.passphrase !== null && answer.passphrase !== null);
  const pick = (key: keyof EmailFill) => answer[key] ?? (complementary ? previous[key] : null);
  return { id, archive: pick('archive'), passphrase: pick('passphrase'), sha256: pick('sha256') };
}
