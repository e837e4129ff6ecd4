// The file browser's state and every rule that decides it, free of React and of the page,
// so that ordering, selection and type-ahead can be checked directly.

export type EntryKind = 'file' | 'folder';

export interface BrowserEntry {
  path: string;
  name: string;
  kind: EntryKind;
  size?: number;
  modified?: number;
  parent?: string;
  type?: string;
}

export interface BrowseProvider {
  listChildren(path: string): Promise<BrowserEntry[]>;
  stat(path: string): Promise<BrowserEntry>;
  roots?(): Promise<BrowserEntry[]>;
}

export type Listing =
  | { status: 'loading' }
  | { status: 'error' }
  | { status: 'ready'; entries: BrowserEntry[] };

export type SortKey = 'name' | 'size' | 'modified' | 'type';
export interface Sort {
  key: SortKey;
  descending: boolean;
}

export interface BrowserState {
  // The cache only grows while the browser is shown, so these two maps are shared by every
  // state and written in place: copying them for each listing would cost more than the
  // listing itself in a folder of tens of thousands of entries.
  entries: Map<string, BrowserEntry>;
  parents: Map<string, string>;
  listings: ReadonlyMap<string, Listing>;
  requested: ReadonlySet<string>;
  rootsStatus: 'loading' | 'ready' | 'error';
  roots: readonly string[];
  expanded: ReadonlySet<string>;
  focusedTreeItem: string | null;
  current: string | null;
  selection: readonly string[];
  anchor: number;
  active: number;
  sort: Sort;
  typeAhead: { text: string; time: number };
}

export const TYPE_AHEAD_PAUSE_MS = 800;
export const OVERSCAN_ROWS = 12;
export const FIRST_ROW_HEIGHT = 28;
const START_WALK_STEPS = 64;
const PARENT_WALK_STEPS = 256;
export const TREE_INDENT_LEVELS = 8;

export const fileBrowserTexts = {
  empty: 'This folder is empty.',
  failed: 'The folder could not be read. Try again.',
  file: 'File',
  fileOfType: (ext: string) => `${ext.toUpperCase()} file`,
  files: 'Files',
  folder: 'Folder',
  folders: 'Folders',
  items: (n: number) => `${n} ${n === 1 ? 'item' : 'items'}`,
  loading: 'Loading',
  modified: 'Modified',
  name: 'Name',
  path: 'Path',
  retry: 'Try again',
  root: 'Root',
  selected: (n: number) => `${n} selected`,
  size: 'Size',
  type: 'Type',
  up: 'Up one folder',
};
export type FileBrowserTexts = typeof fileBrowserTexts;

export function initialState(hasRoots: boolean): BrowserState {
  return {
    entries: new Map(),
    listings: new Map(),
    parents: new Map(),
    requested: new Set(),
    rootsStatus: hasRoots ? 'loading' : 'ready',
    roots: [],
    expanded: new Set(),
    focusedTreeItem: null,
    current: null,
    selection: [],
    anchor: 0,
    active: 0,
    sort: { key: 'name', descending: false },
    typeAhead: { text: '', time: Number.NEGATIVE_INFINITY },
  };
}

const COLLATION = { numeric: true, sensitivity: 'base' } as const;

// Whether a collator orders names as the browser promises: digits by their value, letter case
// and accents not counted.
function ordersNames(collator: Intl.Collator): boolean {
  return (
    collator.compare('file2', 'file10') < 0 &&
    collator.compare('apple', 'Apple') === 0 &&
    collator.compare('eclair', 'éclair') === 0 &&
    collator.compare('big', 'Tax') < 0
  );
}

// The web view's language decides, when its rules order names that way. Under LANG=C the web
// view's language is the POSIX pseudo-locale ("en-US-u-va-posix"), whose rules compare code
// points, capitals first, whatever the options say; then the language without its variant is
// used, else the common rules of all languages.
export function makeCollator(): Intl.Collator {
  const own = new Intl.Collator(undefined, COLLATION);
  if (ordersNames(own)) return own;
  const { locale } = own.resolvedOptions();
  const fallbacks = [new Intl.Locale(locale).baseName, 'und'];
  for (const fallback of fallbacks) {
    const collator = new Intl.Collator(fallback, COLLATION);
    if (ordersNames(collator)) return collator;
  }
  return own;
}

export function typeLabel(entry: BrowserEntry, texts: Pick<FileBrowserTexts, 'folder' | 'file' | 'fileOfType'>): string {
  if (entry.kind === 'folder') return texts.folder;
  if (entry.type !== undefined) return entry.type;
  const dot = entry.name.lastIndexOf('.');
  if (dot > 0 && dot < entry.name.length - 1) return texts.fileOfType(entry.name.slice(dot + 1).toLowerCase());
  return texts.file;
}

// Folders first whatever the direction; within a kind the key decides, then the name, both
// in the chosen direction; the sort is stable, so equal entries keep the provider's order.
export function sortEntries(
  entries: readonly BrowserEntry[],
  sort: Sort,
  collator: Intl.Collator,
  texts: Pick<FileBrowserTexts, 'folder' | 'file' | 'fileOfType'>,
): BrowserEntry[] {
  const sign = sort.descending ? -1 : 1;
  const labels = sort.key === 'type' ? new Map(entries.map((e) => [e, typeLabel(e, texts)])) : null;
  const byKey = (a: BrowserEntry, b: BrowserEntry): number => {
    switch (sort.key) {
      case 'name':
        return 0;
      case 'size':
        return (a.size ?? -1) - (b.size ?? -1);
      case 'modified':
        return (a.modified ?? -1) - (b.modified ?? -1);
      case 'type':
        return collator.compare(labels!.get(a)!, labels!.get(b)!);
    }
  };
  return [...entries].sort((a, b) => {
    if (a.kind !== b.kind) return a.kind === 'folder' ? -1 : 1;
    return sign * (byKey(a, b) || collator.compare(a.name, b.name));
  });
}

export function sortAfterHeaderClick(sort: Sort, key: SortKey): Sort {
  return { key, descending: sort.key === key && !sort.descending };
}

// --- the folder tree ---

export interface TreeRow {
  entry: BrowserEntry;
  expandable: boolean;
  expanded: boolean;
  level: number;
  position: number;
  setSize: number;
  status: 'idle' | Listing['status'];
}

export function treeRows(state: BrowserState, collator: Intl.Collator): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (entries: BrowserEntry[], level: number) => {
    entries.forEach((entry, i) => {
      const listing = state.listings.get(entry.path);
      const childFolders =
        listing?.status === 'ready'
          ? listing.entries.filter((e) => e.kind === 'folder').sort((a, b) => collator.compare(a.name, b.name))
          : [];
      const expandable = listing?.status !== 'ready' || childFolders.length > 0;
      const expanded = state.expanded.has(entry.path);
      rows.push({
        entry,
        expandable,
        expanded,
        level,
        position: i + 1,
        setSize: entries.length,
        status: listing?.status ?? 'idle',
      });
      if (expanded && listing?.status === 'ready') visit(childFolders, level + 1);
    });
  };
  const roots = state.roots.flatMap((path) => state.entries.get(path) ?? []);
  visit(roots, 1);
  return rows;
}

// Indentation in steps of --space-small: 1, 3, 5 ... 15 for levels 1 to 8, deeper like level 8.
export function treeIndentSteps(level: number): number {
  return 2 * Math.min(Math.max(level, 1), TREE_INDENT_LEVELS) - 1;
}

// --- folders and parents ---

function isRoot(state: BrowserState, path: string): boolean {
  return state.roots.includes(path);
}

// The folder itself, then its parents, stopping after a root, at an unknown parent or after
// the step limit.
export function ancestry(state: BrowserState, path: string, stopAtUncached: boolean): string[] {
  const chain: string[] = [];
  let at: string | undefined = path;
  for (let step = 0; at !== undefined && step < PARENT_WALK_STEPS; step++) {
    if (stopAtUncached && !state.entries.has(at)) break;
    chain.push(at);
    if (isRoot(state, at)) break;
    at = state.parents.get(at);
  }
  return chain;
}

export function breadcrumbs(state: BrowserState): BrowserEntry[] {
  if (state.current === null) return [];
  return ancestry(state, state.current, true)
    .map((path) => state.entries.get(path)!)
    .reverse();
}

export function parentToOpen(state: BrowserState): string | null {
  if (state.current === null || isRoot(state, state.current)) return null;
  return state.parents.get(state.current) ?? null;
}

export function beginLoad(state: BrowserState, path: string): BrowserState {
  const requested = new Set(state.requested).add(path);
  const listings = new Map(state.listings).set(path, { status: 'loading' });
  return { ...state, requested, listings };
}

// Only folders are ever looked up by path (the current folder, its parents, the tree), so the
// files of a listing are kept in the listing alone.
export function loadSucceeded(state: BrowserState, path: string, children: BrowserEntry[]): BrowserState {
  for (const child of children) {
    if (child.kind !== 'folder') continue;
    state.entries.set(child.path, child);
    state.parents.set(child.path, path);
  }
  const listings = new Map(state.listings).set(path, { status: 'ready', entries: children });
  return { ...state, listings };
}

export function loadFailed(state: BrowserState, path: string): BrowserState {
  const requested = new Set(state.requested);
  requested.delete(path);
  const listings = new Map(state.listings).set(path, { status: 'error' });
  return { ...state, requested, listings };
}

// The folders to load when this state is shown: given to the caller, which owns the provider.
export function openFolder(state: BrowserState, path: string): BrowserState {
  const expanded = new Set(state.expanded);
  for (const parent of ancestry(state, path, false).slice(1)) expanded.add(parent);
  return { ...state, current: path, selection: [], active: 0, anchor: 0, focusedTreeItem: path, expanded };
}

export function toggleExpanded(state: BrowserState, path: string): BrowserState {
  const expanded = new Set(state.expanded);
  if (!expanded.delete(path)) expanded.add(path);
  return { ...state, expanded };
}

export interface StartResult {
  state: BrowserState;
  start: string | null;
}

// Builds the state after the roots (and the optional chain from the start path) are known.
export function started(state: BrowserState, roots: BrowserEntry[], chain: BrowserEntry[]): StartResult {
  const { entries, parents } = state;
  for (const root of roots) entries.set(root.path, root);
  const rootPaths = roots.map((r) => r.path);
  const expanded = new Set(state.expanded);
  let start: string | null = rootPaths[0] ?? null;
  if (start !== null) expanded.add(start);
  if (chain.length > 0 && rootPaths.includes(chain[0].path)) {
    chain.forEach((entry, i) => {
      entries.set(entry.path, entry);
      if (i > 0) parents.set(entry.path, chain[i - 1].path);
    });
    const last = chain[chain.length - 1];
    const startEntry = last.kind === 'folder' || chain.length === 1 ? last : chain[chain.length - 2];
    start = startEntry.path;
    for (const entry of chain) if (entry.kind === 'folder' && entry.path !== start) expanded.add(entry.path);
  }
  return {
    state: {
      ...state,
      entries,
      parents,
      roots: rootPaths,
      expanded,
      rootsStatus: 'ready',
      current: start,
      focusedTreeItem: start,
    },
    start,
  };
}

// Walks up from the start path with stat: the chain of entries from the top down, empty on
// any failure.
export async function startChain(
  provider: BrowseProvider,
  from: string,
  roots: readonly string[],
): Promise<BrowserEntry[]> {
  const chain: BrowserEntry[] = [];
  let at: string | undefined = from;
  try {
    for (let step = 0; at !== undefined && step < START_WALK_STEPS; step++) {
      const entry = await provider.stat(at);
      chain.unshift(entry);
      if (roots.includes(entry.path)) break;
      at = entry.parent;
    }
  } catch {
    return [];
  }
  return chain;
}

// --- the grid: selection, keys and type-ahead ---

export interface GridOptions {
  pick: EntryKind;
  multiple: boolean;
}
export interface Modifiers {
  shift?: boolean;
  ctrl?: boolean;
}
type Selectable = Pick<BrowserState, 'selection' | 'anchor' | 'active'>;

export const pickable = (entry: BrowserEntry, options: GridOptions) => entry.kind === options.pick;

export function moveTo<S extends Selectable>(
  state: S,
  rows: readonly BrowserEntry[],
  target: number,
  modifiers: Modifiers,
  options: GridOptions,
): S {
  if (rows.length === 0) return state;
  const n = Math.min(Math.max(target, 0), rows.length - 1);
  if (options.multiple && modifiers.shift) {
    const [from, to] = state.anchor <= n ? [state.anchor, n] : [n, state.anchor];
    const selection = rows
      .slice(from, to + 1)
      .filter((e) => pickable(e, options))
      .map((e) => e.path);
    return { ...state, active: n, selection };
  }
  if (options.multiple && modifiers.ctrl) return { ...state, active: n };
  const selection = pickable(rows[n], options) ? [rows[n].path] : [];
  return { ...state, active: n, anchor: n, selection };
}

export function toggleRow<S extends Selectable>(state: S, rows: readonly BrowserEntry[], n: number, options: GridOptions): S {
  const row = rows[n];
  if (!row || !pickable(row, options)) return state;
  if (!options.multiple) return { ...state, anchor: n, selection: [row.path] };
  const selection = state.selection.includes(row.path)
    ? state.selection.filter((p) => p !== row.path)
    : [...state.selection, row.path];
  return { ...state, anchor: n, selection };
}

export function clickRow<S extends Selectable>(
  state: S,
  rows: readonly BrowserEntry[],
  n: number,
  modifiers: Modifiers,
  options: GridOptions,
): S {
  if (options.multiple && modifiers.shift) return moveTo(state, rows, n, modifiers, options);
  if (options.multiple && modifiers.ctrl) return { ...toggleRow(state, rows, n, options), active: n };
  const selection = rows[n] && pickable(rows[n], options) ? [rows[n].path] : [];
  return { ...state, active: n, anchor: n, selection };
}

export function selectAll<S extends Selectable>(state: S, rows: readonly BrowserEntry[], options: GridOptions): S {
  return { ...state, selection: rows.filter((e) => pickable(e, options)).map((e) => e.path) };
}

export interface TypeAheadResult {
  typeAhead: BrowserState['typeAhead'];
  target: number | null;
}

// Repeating one letter steps through the names that begin with it; several different letters
// typed quickly look for the first name beginning with all of them, at or after the active row.
export function typeAhead(
  buffer: BrowserState['typeAhead'],
  char: string,
  now: number,
  rows: readonly BrowserEntry[],
  active: number,
): TypeAheadResult {
  const text = now - buffer.time > TYPE_AHEAD_PAUSE_MS ? char : buffer.text + char;
  const search = text.toLowerCase();
  const chars = [...search];
  const sameLetter = chars.every((c) => c === chars[0]);
  const prefix = sameLetter ? chars[0] : search;
  const start = sameLetter ? active + 1 : active;
  let target: number | null = null;
  for (let i = 0; i < rows.length; i++) {
    const n = (start + i) % rows.length;
    if (rows[n].name.toLowerCase().startsWith(prefix)) {
      target = n;
      break;
    }
  }
  return { typeAhead: { text, time: now }, target };
}

// What onChange reports: in folder mode with nothing picked, the folder being shown.
export function reportedSelection(state: BrowserState, pick: EntryKind): readonly string[] {
  if (pick === 'folder' && state.selection.length === 0 && state.current !== null) return [state.current];
  return state.selection;
}

export type StatusLine = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; items: number; selected: number };

export function statusLine(state: BrowserState): StatusLine {
  const listing = state.current === null ? undefined : state.listings.get(state.current);
  if (state.rootsStatus === 'error' || listing?.status === 'error') return { kind: 'failed' };
  if (state.rootsStatus === 'loading' || listing === undefined || listing.status === 'loading') return { kind: 'loading' };
  return { kind: 'ready', items: listing.entries.length, selected: state.selection.length };
}

export function pageSize(viewportHeight: number, rowHeight: number): number {
  return Math.max(1, Math.floor(viewportHeight / rowHeight) - 2);
}

// --- the running browser: state plus the provider calls that feed it ---

export interface BrowserStore {
  get(): BrowserState;
  subscribe(listener: () => void): () => void;
  update(change: (state: BrowserState) => BrowserState): void;
  start(options: { rootPath: string; rootLabel: string; defaultPath?: string }): void;
  load(path: string): void;
  open(path: string): void;
  toggle(path: string): void;
  // While no view is attached, answers are dropped: the browser is no longer shown. Strict
  // mode detaches and attaches again at once, which loses nothing.
  attach(): () => void;
}

export function createBrowserStore(provider: BrowseProvider): BrowserStore {
  let state = initialState(provider.roots !== undefined);
  let live = false;
  let started_ = false;
  const listeners = new Set<() => void>();
  const update = (change: (s: BrowserState) => BrowserState) => {
    if (!live) return;
    const next = change(state);
    if (next === state) return;
    state = next;
    for (const listener of listeners) listener();
  };
  const load = (path: string) => {
    if (!live || state.requested.has(path)) return;
    update((s) => beginLoad(s, path));
    provider.listChildren(path).then(
      (children) => update((s) => loadSucceeded(s, path, children)),
      () => update((s) => loadFailed(s, path)),
    );
  };
  const expandAll = () => {
    for (const path of state.expanded) load(path);
  };
  return {
    get: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update,
    load,
    start({ rootPath, rootLabel, defaultPath }) {
      if (started_) return;
      started_ = true;
      void (async () => {
        let roots: BrowserEntry[];
        if (provider.roots) {
          try {
            roots = await provider.roots();
          } catch {
            update((s) => ({ ...s, rootsStatus: 'error' }));
            return;
          }
        } else {
          roots = [{ path: rootPath, name: rootLabel, kind: 'folder' }];
        }
        const rootPaths = roots.map((r) => r.path);
        const chain =
          defaultPath !== undefined && roots.length > 0 ? await startChain(provider, defaultPath, rootPaths) : [];
        if (!live) return;
        let start: string | null = null;
        update((s) => {
          const result = started(s, roots, chain);
          start = result.start;
          return result.state;
        });
        expandAll();
        if (start !== null) load(start);
      })();
    },
    open(path) {
      update((s) => openFolder(s, path));
      load(path);
      expandAll();
    },
    toggle(path) {
      update((s) => toggleExpanded(s, path));
      if (state.expanded.has(path)) load(path);
    },
    attach() {
      live = true;
      return () => {
        live = false;
      };
    },
  };
}
