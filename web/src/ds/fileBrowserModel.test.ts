import { describe, expect, it, vi } from 'vitest';
import {
  type BrowserEntry,
  type BrowserState,
  type BrowseProvider,
  breadcrumbs,
  clickRow,
  createBrowserStore,
  fileBrowserTexts,
  initialState,
  loadSucceeded,
  makeCollator,
  moveTo,
  parentToOpen,
  reportedSelection,
  selectAll,
  sortAfterHeaderClick,
  sortEntries,
  started,
  statusLine,
  toggleRow,
  treeIndentSteps,
  treeRows,
  typeAhead,
  typeLabel,
} from './fileBrowserModel';

const file = (name: string, extra: Partial<BrowserEntry> = {}): BrowserEntry => ({
  path: `/d/${name}`,
  name,
  kind: 'file',
  ...extra,
});
const folder = (name: string, path = `/d/${name}`): BrowserEntry => ({ path, name, kind: 'folder' });
const names = (entries: BrowserEntry[]) => entries.map((e) => e.name);
const collator = makeCollator();
// A store settles once its provider's promises have; this is only a guard against one that never does.
const settled = { timeout: 60_000 };

describe('sorting', () => {
  const mixed = [
    file('file10', { size: 5, modified: 300 }),
    folder('zeta'),
    file('apple', { size: 10 }),
    file('Apple', { size: 1, modified: 100 }),
    folder('Alpha'),
    file('file2', { size: 5, modified: 200 }),
    file('notes.txt'),
  ];

  it.each([
    ['name', false, ['Alpha', 'zeta', 'apple', 'Apple', 'file2', 'file10', 'notes.txt']],
    ['name', true, ['zeta', 'Alpha', 'notes.txt', 'file10', 'file2', 'apple', 'Apple']],
    ['size', false, ['Alpha', 'zeta', 'notes.txt', 'Apple', 'file2', 'file10', 'apple']],
    ['size', true, ['zeta', 'Alpha', 'apple', 'file10', 'file2', 'Apple', 'notes.txt']],
    ['modified', false, ['Alpha', 'zeta', 'apple', 'notes.txt', 'Apple', 'file2', 'file10']],
    ['type', false, ['Alpha', 'zeta', 'apple', 'Apple', 'file2', 'file10', 'notes.txt']],
  ] as const)('by %s, descending %s, keeps folders first', (key, descending, expected) => {
    expect(names(sortEntries(mixed, { key, descending }, collator, fileBrowserTexts))).toEqual(expected);
  });

  it.each([
    [{ key: 'name', descending: false }, 'name', { key: 'name', descending: true }],
    [{ key: 'name', descending: true }, 'name', { key: 'name', descending: false }],
    [{ key: 'name', descending: false }, 'size', { key: 'size', descending: false }],
    [{ key: 'size', descending: true }, 'type', { key: 'type', descending: false }],
  ] as const)('a header click on %o for %s gives %o', (sort, key, expected) => {
    expect(sortAfterHeaderClick(sort, key)).toEqual(expected);
  });
});

describe('type labels', () => {
  it.each([
    [file('report.PDF'), 'PDF file'],
    [file('archive.tar.GZ'), 'GZ file'],
    [file('.bashrc'), 'File'],
    [file('a.'), 'File'],
    [file('README'), 'File'],
    [file('x.bin', { type: 'Disk image' }), 'Disk image'],
    [folder('photos.2024'), 'Folder'],
  ])('%o is %s', (entry, label) => {
    expect(typeLabel(entry, fileBrowserTexts)).toBe(label);
  });
});

describe('type-ahead', () => {
  const rows = ['apple', 'banana', 'Bud', 'budget', 'buddy', 'cherry', 'blue'].map((n) => file(n));
  const empty = { text: '', time: Number.NEGATIVE_INFINITY };

  // Each step types one key at a time in ms, starting from the target of the previous one.
  it.each([
    ['the same letter steps through the names that begin with it', [['b', 0], ['b', 100], ['b', 200], ['b', 300], ['b', 400]], [1, 2, 3, 4, 6]],
    ['quick different letters find the first name with that start, at or after the current row', [['b', 0], ['u', 100], ['d', 200], ['g', 300]], [1, 2, 2, 3]],
    ['a pause of more than 800 ms starts a new search', [['b', 0], ['u', 801]], [1, 1]],
    ['exactly 800 ms still continues the search', [['b', 0], ['u', 800]], [1, 2]],
    ['no match keeps the row', [['c', 0], ['x', 100]], [5, 5]],
    ['the search goes round past the end', [['c', 0], ['a', 1000]], [5, 0]],
  ] as const)('%s', (_, keys, targets) => {
    let buffer = empty;
    let active = 0;
    const seen: number[] = [];
    for (const [char, time] of keys) {
      const result = typeAhead(buffer, char, time, rows, active);
      buffer = result.typeAhead;
      if (result.target !== null) active = result.target;
      seen.push(active);
    }
    expect(seen).toEqual(targets);
  });
});

describe('selection', () => {
  // Rows: a folder between files, so the picking rule matters.
  const rows = [file('a'), folder('b'), file('c'), file('d'), folder('e')];
  const none = { selection: [] as string[], anchor: 0, active: 0 };
  const many = { pick: 'file' as const, multiple: true };
  const one = { pick: 'file' as const, multiple: false };

  it.each([
    ['a plain move selects the row and sets the anchor', none, 2, {}, many, { active: 2, anchor: 2, selection: ['/d/c'] }],
    ['a move onto a row that cannot be picked empties the selection', { ...none, selection: ['/d/a'] }, 1, {}, many, { active: 1, anchor: 1, selection: [] }],
    ['Shift selects the pickable rows of the range', none, 3, { shift: true }, many, { active: 3, anchor: 0, selection: ['/d/a', '/d/c', '/d/d'] }],
    ['Shift from a later anchor selects in row order', { ...none, anchor: 3, active: 3 }, 0, { shift: true }, many, { active: 0, anchor: 3, selection: ['/d/a', '/d/c', '/d/d'] }],
    ['Ctrl moves without changing the selection', { ...none, selection: ['/d/a'] }, 3, { ctrl: true }, many, { active: 3, anchor: 0, selection: ['/d/a'] }],
    ['Shift without multiple is a plain move', none, 3, { shift: true }, one, { active: 3, anchor: 3, selection: ['/d/d'] }],
    ['a target past the end is held to the last row', none, 99, {}, many, { active: 4, anchor: 4, selection: [] }],
    ['a target before the start is held to the first row', { ...none, active: 3 }, -5, {}, many, { active: 0, anchor: 0, selection: ['/d/a'] }],
  ])('%s', (_, state, n, modifiers, options, expected) => {
    expect(moveTo(state, rows, n, modifiers, options)).toEqual(expected);
  });

  it('a move in an empty folder changes nothing', () => {
    const state = { ...none, active: 3 };
    expect(moveTo(state, [], 1, {}, many)).toBe(state);
  });

  it.each([
    ['adds a row at the end with multiple', { ...none, selection: ['/d/d'] }, 0, many, ['/d/d', '/d/a']],
    ['removes a selected row with multiple', { ...none, selection: ['/d/a', '/d/d'] }, 0, many, ['/d/d']],
    ['replaces the selection without multiple', { ...none, selection: ['/d/d'] }, 0, one, ['/d/a']],
    ['ignores a row that cannot be picked', { ...none, selection: ['/d/d'] }, 1, many, ['/d/d']],
  ])('toggling %s', (_, state, n, options, selection) => {
    expect(toggleRow(state, rows, n, options).selection).toEqual(selection);
  });

  it('Ctrl+click toggles and makes the row active; a plain click selects it alone', () => {
    const toggled = clickRow({ ...none, selection: ['/d/a'] }, rows, 3, { ctrl: true }, many);
    expect(toggled).toEqual({ active: 3, anchor: 3, selection: ['/d/a', '/d/d'] });
    expect(clickRow(toggled, rows, 2, {}, many)).toEqual({ active: 2, anchor: 2, selection: ['/d/c'] });
  });

  it('select all takes only the pickable rows', () => {
    expect(selectAll(none, rows, { pick: 'folder', multiple: true }).selection).toEqual(['/d/b', '/d/e']);
  });
});

// A cached tree: / with home and mnt; home with user; user with deeper folders.
function cachedTree(): BrowserState {
  let state = started(initialState(true), [folder('/', '/')], []).state;
  state = loadSucceeded(state, '/', [folder('mnt', '/mnt'), folder('home', '/home'), file('f', { path: '/f' })]);
  state = loadSucceeded(state, '/home', [folder('user', '/home/user')]);
  state = loadSucceeded(state, '/home/user', [file('x', { path: '/home/user/x' })]);
  return state;
}

describe('tree rows', () => {
  it('lists expanded folders depth first, folders only, sorted by name', () => {
    const state = { ...cachedTree(), expanded: new Set(['/', '/home', '/home/user']) };
    const rows = treeRows(state, collator);
    expect(rows.map((r) => [r.entry.path, r.level, r.position, r.setSize, r.expandable, r.status])).toEqual([
      ['/', 1, 1, 1, true, 'ready'],
      ['/home', 2, 1, 2, true, 'ready'],
      ['/home/user', 3, 1, 1, false, 'ready'],
      ['/mnt', 2, 2, 2, true, 'idle'],
    ]);
  });

  it.each([
    [1, 1],
    [2, 3],
    [8, 15],
    [9, 15],
    [30, 15],
  ])('level %i is indented %i steps', (level, steps) => {
    expect(treeIndentSteps(level)).toBe(steps);
  });
});

describe('folders and parents', () => {
  it('breadcrumbs run from the root to the current folder', () => {
    const state = { ...cachedTree(), current: '/home/user' };
    expect(names(breadcrumbs(state))).toEqual(['/', 'home', 'user']);
  });

  it('breadcrumbs begin at the first cached folder when the parents are unknown', () => {
    let state = cachedTree();
    state = loadSucceeded(state, '/srv/a', [folder('b', '/srv/a/b')]);
    expect(names(breadcrumbs({ ...state, current: '/srv/a/b' }))).toEqual(['b']);
  });

  it('there is no folder above a root', () => {
    const state = cachedTree();
    expect(parentToOpen({ ...state, current: '/' })).toBeNull();
    expect(parentToOpen({ ...state, current: '/home/user' })).toBe('/home');
    expect(parentToOpen({ ...state, current: null })).toBeNull();
  });

  it('in folder mode an empty selection reports the current folder', () => {
    const state = { ...cachedTree(), current: '/home' };
    expect(reportedSelection(state, 'folder')).toEqual(['/home']);
    expect(reportedSelection(state, 'file')).toEqual([]);
    expect(reportedSelection({ ...state, selection: ['/home/user'] }, 'folder')).toEqual(['/home/user']);
  });
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('the running browser', () => {
  it('lists each folder once, and again only after a failure', async () => {
    const pending: ReturnType<typeof deferred<BrowserEntry[]>>[] = [];
    const provider: BrowseProvider = {
      listChildren: vi.fn(() => {
        const answer = deferred<BrowserEntry[]>();
        pending.push(answer);
        return answer.promise;
      }),
      stat: vi.fn(),
    };
    const store = createBrowserStore(provider);
    store.attach();
    store.start({ rootPath: '/', rootLabel: 'Root' });
    await vi.waitFor(() => expect(provider.listChildren).toHaveBeenCalledTimes(1), settled);
    store.load('/');
    expect(provider.listChildren).toHaveBeenCalledTimes(1);
    expect(statusLine(store.get())).toEqual({ kind: 'loading' });

    pending[0].reject(new Error('no'));
    await vi.waitFor(() => expect(statusLine(store.get())).toEqual({ kind: 'failed' }), settled);
    store.load('/');
    expect(provider.listChildren).toHaveBeenCalledTimes(2);
    pending[1].resolve([file('a'), file('b')]);
    await vi.waitFor(() => expect(statusLine(store.get())).toEqual({ kind: 'ready', items: 2, selected: 0 }), settled);
    expect(provider.stat).not.toHaveBeenCalled();
  });

  it('a failure of the roots ends the start', async () => {
    const provider: BrowseProvider = {
      listChildren: vi.fn(),
      stat: vi.fn(),
      roots: () => Promise.reject(new Error('no')),
    };
    const store = createBrowserStore(provider);
    store.attach();
    store.start({ rootPath: '/', rootLabel: 'Root' });
    await vi.waitFor(() => expect(store.get().rootsStatus).toBe('error'), settled);
    expect(statusLine(store.get())).toEqual({ kind: 'failed' });
    expect(provider.listChildren).not.toHaveBeenCalled();
  });

  it('answers that arrive once the browser is gone are dropped', async () => {
    const answer = deferred<BrowserEntry[]>();
    const store = createBrowserStore({ listChildren: () => answer.promise, stat: vi.fn() });
    const detach = store.attach();
    store.start({ rootPath: '/', rootLabel: 'Root' });
    await vi.waitFor(() => expect(store.get().listings.get('/')).toEqual({ status: 'loading' }), settled);
    detach();
    answer.resolve([file('a')]);
    await Promise.resolve();
    expect(store.get().listings.get('/')).toEqual({ status: 'loading' });
  });

  it.each([
    ['a file: its folder is shown and the folders above are expanded', '/home/user/x', '/home/user', ['/', '/home']],
    ['a folder: it is shown itself', '/home/user', '/home/user', ['/', '/home']],
  ])('a start path naming %s', async (_, from, current, expanded) => {
    const tree: Record<string, BrowserEntry> = {
      '/': folder('/', '/'),
      '/home': { ...folder('home', '/home'), parent: '/' },
      '/home/user': { ...folder('user', '/home/user'), parent: '/home' },
      '/home/user/x': { ...file('x', { path: '/home/user/x' }), parent: '/home/user' },
    };
    const provider: BrowseProvider = {
      listChildren: vi.fn(() => Promise.resolve([])),
      stat: (path) => Promise.resolve(tree[path]),
      roots: () => Promise.resolve([tree['/']]),
    };
    const store = createBrowserStore(provider);
    store.attach();
    store.start({ rootPath: '/', rootLabel: 'Root', defaultPath: from });
    await vi.waitFor(() => expect(store.get().current).toBe(current), settled);
    expect([...store.get().expanded].sort()).toEqual(expanded);
    expect(names(breadcrumbs(store.get()))).toEqual(['/', 'home', 'user']);
  });

  it('a failed stat falls back to the first root', async () => {
    const provider: BrowseProvider = {
      listChildren: () => Promise.resolve([]),
      stat: () => Promise.reject(new Error('gone')),
      roots: () => Promise.resolve([folder('home', '/home'), folder('/', '/')]),
    };
    const store = createBrowserStore(provider);
    store.attach();
    store.start({ rootPath: '/', rootLabel: 'Root', defaultPath: '/home/gone' });
    await vi.waitFor(() => expect(store.get().current).toBe('/home'), settled);
  });
});
