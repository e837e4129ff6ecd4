// What the page writes into the document while a test acts: every change React makes to an
// element costs the engine style, layout and paint, so work that a keystroke should not cause
// shows here as a change to an element other than the one typed into.
import { settle } from './fakeNative';

export interface DomChange {
  type: MutationRecordType;
  /** The changed node: its tag, and its id or accessible label where it has one. */
  node: string;
  attribute: string | null;
}

function nameOf(node: Node): string {
  if (!(node instanceof Element)) return node.nodeName;
  const label = node.id || node.getAttribute('aria-label') || node.getAttribute('value') || '';
  return label ? `${node.tagName.toLowerCase()} ${label}` : node.tagName.toLowerCase();
}

/** The changes that `action` makes to the document, other than those to the nodes in `own`. */
export async function changesBeyond(own: readonly Node[], action: () => Promise<void>): Promise<DomChange[]> {
  const records: MutationRecord[] = [];
  const observer = new MutationObserver((batch) => records.push(...batch));
  observer.observe(document.body, { subtree: true, attributes: true, childList: true, characterData: true });
  try {
    await action();
    // Whatever the action set off (answers, effects) has run.
    await settle();
    records.push(...observer.takeRecords());
    return records
      .filter((record) => !own.some((node) => node === record.target || node.contains(record.target)))
      .map((record) => ({ type: record.type, node: nameOf(record.target), attribute: record.attributeName }));
  } finally {
    observer.disconnect();
  }
}
