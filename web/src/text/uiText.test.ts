import { describe, expect, it } from 'vitest';
import { toFailure } from '../native/commands';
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
  });

  // The other templates are checked where they are shown: the progress facts and the outcome
  // (JobViews), the job summaries and the path list (the pages), the drop warnings
  // (useDeliveries), the e-mail drafts (emailTexts).
  it.each([
    [0, '0', '0 files, 5 B, in 1 s'],
    [1, '1', '1 file, 5 B, in 1 s'],
    [2, '2', '2 files, 5 B, in 1 s'],
    [1234, '1,234', '1,234 files, 5 B, in 1 s'],
  ])('counts %i file(s) in the plural it needs', (count, shown, expected) => {
    expect(uiText.progress.summary(count, shown, '5 B', '1 s')).toBe(expected);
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
  // Each kind the native side sends must have a heading of its own: a missing one would show
  // nothing, two alike would not tell the failures apart.
  it('give each kind a title of its own and a next step', () => {
    const kinds: FailureKind[] = ['wrongPassphrase', 'damaged', 'unsupported', 'exists', 'cancelled', 'wrongFile', 'other'];
    expect(Object.keys(failureText).sort()).toEqual([...kinds].sort());
    const titles = kinds.map((kind) => failureText[kind].title);
    expect(new Set(titles).size).toBe(kinds.length);
    for (const kind of kinds) expect(failureText[kind].next).toMatch(/\S\.$/);
  });

  it('read a rejection that is not a Failure as an unfinished job that wrote nothing', () => {
    expect(failureText[toFailure('command x not allowed').kind]).toEqual({
      title: 'Could not finish',
      next: 'Nothing was written. Check the files and try again.',
    });
  });
});
