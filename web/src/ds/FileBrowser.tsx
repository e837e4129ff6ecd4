// The in-page file and folder chooser: a folder tree, a sortable virtualised grid of the
// current folder and a status line. Everything it decides lives in fileBrowserModel.ts; this
// file only draws the state and turns keys and clicks into model changes.
import {
  type HTMLAttributes,
  type KeyboardEvent,
  type MouseEvent,
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
import { defaultRangeExtractor, useVirtualizer } from '@tanstack/react-virtual';
import { Button } from './Button';
import { formatSize } from './formatSize';
import { joinClasses } from './joinClasses';
import {
  type BrowseProvider,
  type BrowserEntry,
  type EntryKind,
  type FileBrowserTexts,
  type GridOptions,
  type Modifiers,
  type SortKey,
  type TreeRow,
  FIRST_ROW_HEIGHT,
  OVERSCAN_ROWS,
  breadcrumbs,
  clickRow,
  createBrowserStore,
  fileBrowserTexts,
  makeCollator,
  moveTo,
  pageSize,
  parentToOpen,
  pickable,
  reportedSelection,
  selectAll,
  sortAfterHeaderClick,
  sortEntries,
  statusLine,
  toggleRow,
  treeIndentSteps,
  treeRows,
  typeAhead,
  typeLabel,
} from './fileBrowserModel';

export interface FileBrowserProps extends Omit<HTMLAttributes<HTMLDivElement>, 'onChange'> {
  provider: BrowseProvider;
  label?: string;
  pick?: EntryKind;
  multiple?: boolean;
  onChange?: (paths: string[]) => void;
  onOpen?: (path: string) => void;
  defaultPath?: string;
  rootPath?: string;
  rootLabel?: string;
  height?: string;
  labels?: Partial<FileBrowserTexts>;
}

// A new provider object means a new browser: the key changes with the object.
const providerKeys = new WeakMap<BrowseProvider, number>();
let nextProviderKey = 0;
function providerKey(provider: BrowseProvider): number {
  let key = providerKeys.get(provider);
  if (key === undefined) {
    key = nextProviderKey++;
    providerKeys.set(provider, key);
  }
  return key;
}

export function FileBrowser(props: FileBrowserProps) {
  return <Browser key={providerKey(props.provider)} {...props} />;
}

const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

const columns: { key: SortKey; text: keyof FileBrowserTexts; className: string }[] = [
  { key: 'name', text: 'name', className: 'min-w-0 flex-1' },
  { key: 'size', text: 'size', className: 'w-20 shrink-0 justify-end text-right' },
  { key: 'modified', text: 'modified', className: 'hidden w-40 shrink-0 whitespace-nowrap @min-[32rem]:flex' },
  { key: 'type', text: 'type', className: 'hidden w-32 shrink-0 whitespace-nowrap @min-[42rem]:flex' },
];

function Browser({
  provider,
  label,
  pick = 'file',
  multiple = false,
  onChange,
  onOpen,
  defaultPath,
  rootPath = '/',
  rootLabel,
  height = '24rem',
  labels,
  className,
  style,
  ...rest
}: FileBrowserProps) {
  const texts = useMemo(() => ({ ...fileBrowserTexts, ...labels }), [labels]);
  const [store] = useState(() => createBrowserStore(provider));
  const state = useSyncExternalStore(store.subscribe, store.get, store.get);
  const collator = useMemo(makeCollator, []);
  const id = useId();
  const options: GridOptions = { pick, multiple };

  useEffect(() => {
    const detach = store.attach();
    store.start({ rootPath, rootLabel: rootLabel ?? texts.root, defaultPath });
    return detach;
    // The start is once per browser; later property changes do not restart it.
  }, [store]);

  const listing = state.current === null ? undefined : state.listings.get(state.current);
  const rows = useMemo(
    () => (listing?.status === 'ready' ? sortEntries(listing.entries, state.sort, collator, texts) : []),
    [listing, state.sort, collator, texts],
  );
  const tree = useMemo(
    () => treeRows(state, collator),
    // Tree rows depend only on these parts of the state.
    [state.roots, state.entries, state.listings, state.expanded, collator],
  );

  // onChange hears each new value of the reported selection, never an unchanged one.
  const reported = reportedSelection(state, pick);
  const lastReported = useRef('[]');
  const latestOnChange = useRef(onChange);
  latestOnChange.current = onChange;
  const reportedText = JSON.stringify(reported);
  useEffect(() => {
    if (reportedText === lastReported.current) return;
    lastReported.current = reportedText;
    latestOnChange.current?.(JSON.parse(reportedText) as string[]);
  }, [reportedText]);

  // --- grid geometry ---
  const gridRef = useRef<HTMLDivElement>(null);
  const headerRef = useRef<HTMLDivElement>(null);
  const [rowHeight, setRowHeight] = useState(FIRST_ROW_HEIGHT);
  useLayoutEffect(() => {
    const header = headerRef.current;
    if (!header) return;
    const measure = () => {
      const measured = Math.round(header.getBoundingClientRect().height);
      if (measured > 0) setRowHeight(measured);
    };
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(header);
    return () => observer.disconnect();
  }, []);

  const activeRef = useRef(state.active);
  activeRef.current = state.active;
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => gridRef.current,
    estimateSize: () => rowHeight,
    overscan: OVERSCAN_ROWS,
    // Rows sit below the sticky header, which is one row high.
    scrollMargin: rowHeight,
    scrollPaddingStart: rowHeight,
    // The active row is always drawn, so that aria-activedescendant names an element even in
    // the frame before the grid has scrolled to it.
    rangeExtractor: (range) => {
      const indexes = defaultRangeExtractor(range);
      const active = activeRef.current;
      if (active < range.count && !indexes.includes(active)) indexes.push(active);
      return indexes;
    },
  });
  useEffect(() => virtualizer.measure(), [virtualizer, rowHeight]);

  useEffect(() => {
    if (gridRef.current) gridRef.current.scrollTop = 0;
  }, [state.current]);

  // The active row stays in view whichever way it changes: a key, a click, a new sort, a listing.
  useLayoutEffect(() => {
    if (rows.length > 0) virtualizer.scrollToIndex(Math.min(state.active, rows.length - 1), { align: 'auto' });
  }, [virtualizer, state.active, rows]);

  // --- actions ---
  const openFolder = (path: string) => store.open(path);
  const up = () => {
    const parent = parentToOpen(state);
    if (parent !== null) openFolder(parent);
  };
  const move = (n: number, modifiers: Modifiers) => {
    if (rows.length === 0) return;
    store.update((s) => moveTo(s, rows, n, modifiers, options));
  };
  const openRow = (n: number) => {
    const entry = rows[n];
    if (!entry) return;
    if (entry.kind === 'folder') {
      openFolder(entry.path);
    } else if (pickable(entry, options)) {
      store.update((s) => ({ ...s, selection: [entry.path] }));
      onOpen?.(entry.path);
    }
  };

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.target !== event.currentTarget) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const modifiers = { shift: event.shiftKey, ctrl };
    // The store's state, not this render's: keys that come faster than renders see each other.
    const now = store.get();
    const active = now.active;
    const key = event.key;
    let handled = true;
    if (event.altKey) {
      if (key === 'ArrowLeft') up();
      else handled = false;
    } else if (ctrl && key.toLowerCase() === 'a') {
      if (multiple) store.update((s) => selectAll(s, rows, options));
      else handled = false;
    } else if (key === 'ArrowDown') move(active + 1, modifiers);
    else if (key === 'ArrowUp') move(active - 1, modifiers);
    else if (key === 'Home') move(0, modifiers);
    else if (key === 'End') move(rows.length - 1, modifiers);
    else if (key === 'PageDown' || key === 'PageUp') {
      const page = pageSize(gridRef.current?.clientHeight ?? 0, rowHeight);
      move(active + (key === 'PageDown' ? page : -page), modifiers);
    } else if (key === ' ') store.update((s) => toggleRow(s, rows, active, options));
    else if (key === 'Enter') openRow(active);
    else if (key === 'Backspace') up();
    else if (key === 'Escape') {
      if (now.selection.length > 0) store.update((s) => ({ ...s, selection: [] }));
      else handled = false;
    } else if ([...key].length === 1 && !ctrl) {
      const result = typeAhead(now.typeAhead, key, Date.now(), rows, active);
      store.update((s) => ({ ...s, typeAhead: result.typeAhead }));
      if (result.target !== null) move(result.target, {});
    } else handled = false;
    if (handled) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const onRowClick = (n: number, event: MouseEvent) => {
    gridRef.current?.focus();
    store.update((s) => clickRow(s, rows, n, { shift: event.shiftKey, ctrl: event.ctrlKey || event.metaKey }, options));
  };

  // --- tree focus ---
  const treeItems = useRef(new Map<string, HTMLElement>());
  const focusTree = (path: string) => {
    store.update((s) => ({ ...s, focusedTreeItem: path }));
    treeItems.current.get(path)?.focus();
  };
  const tabStop = tree.some((r) => r.entry.path === state.focusedTreeItem)
    ? state.focusedTreeItem
    : (tree[0]?.entry.path ?? null);
  const onTreeKey = (event: KeyboardEvent, index: number) => {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const row = tree[index];
    let handled = true;
    if (event.key === 'ArrowDown') focusTree(tree[Math.min(index + 1, tree.length - 1)].entry.path);
    else if (event.key === 'ArrowUp') focusTree(tree[Math.max(index - 1, 0)].entry.path);
    else if (event.key === 'Home') focusTree(tree[0].entry.path);
    else if (event.key === 'End') focusTree(tree[tree.length - 1].entry.path);
    else if (event.key === 'ArrowRight') {
      if (row.expandable && !row.expanded) store.toggle(row.entry.path);
      else if (row.expanded && tree[index + 1]?.level === row.level + 1) focusTree(tree[index + 1].entry.path);
    } else if (event.key === 'ArrowLeft') {
      if (row.expanded) store.toggle(row.entry.path);
      else if (row.level > 1) {
        const parent = tree.slice(0, index).reverse().find((r) => r.level === row.level - 1);
        if (parent) focusTree(parent.entry.path);
      }
    } else if (event.key === 'Enter' || event.key === ' ') openFolder(row.entry.path);
    else handled = false;
    if (handled) event.preventDefault();
  };

  const status = statusLine(state);
  const crumbs = breadcrumbs(state);
  const failed = state.rootsStatus === 'error' || listing?.status === 'error';
  const loading =
    !failed &&
    (listing?.status === 'loading' || (state.current === null && state.rootsStatus === 'loading'));
  const rowId = (n: number) => `${id}-row-${n}`;
  const sortMark = (key: SortKey) => (state.sort.key !== key ? '' : state.sort.descending ? ' ▾' : ' ▴');

  return (
    <div
      role="group"
      aria-label={label}
      {...rest}
      className={joinClasses(
        '@container flex flex-col overflow-hidden rounded-md border border-border bg-card text-sm',
        className,
      )}
      style={{ ...style, height }}
    >
      <div className="flex items-center gap-space-m border-b border-border p-space-m">
        <Button variant="ghost" size="sm" onClick={up} disabled={parentToOpen(state) === null}>
          {texts.up}
        </Button>
        {crumbs.length > 0 && (
          <nav aria-label={texts.path} className="min-w-0 flex-1">
            <ol className="flex flex-wrap items-center gap-space-s text-xs text-muted-foreground">
              {crumbs.map((crumb, i) => (
                <li key={crumb.path} className="flex items-center gap-space-s">
                  {i > 0 && <span aria-hidden="true">/</span>}
                  {i === crumbs.length - 1 ? (
                    <span aria-current="page" className="text-foreground">
                      {crumb.name}
                    </span>
                  ) : (
                    <button
                      type="button"
                      className="min-h-target min-w-target hover:underline"
                      onClick={() => openFolder(crumb.path)}
                    >
                      {crumb.name}
                    </button>
                  )}
                </li>
              ))}
            </ol>
          </nav>
        )}
      </div>
      <div className="flex min-h-0 flex-1">
        <div
          role="tree"
          aria-label={texts.folders}
          className="hidden w-1/3 min-w-40 shrink-0 overflow-auto border-r border-border p-space-s @min-[28rem]:block"
        >
          {tree.map((row, index) => (
            <TreeItem
              key={row.entry.path}
              row={row}
              current={row.entry.path === state.current}
              tabbable={row.entry.path === tabStop}
              texts={texts}
              register={(el) => {
                if (el) treeItems.current.set(row.entry.path, el);
                else treeItems.current.delete(row.entry.path);
              }}
              onFocus={() => store.update((s) => ({ ...s, focusedTreeItem: row.entry.path }))}
              onOpen={() => openFolder(row.entry.path)}
              onToggle={() => store.toggle(row.entry.path)}
              onKeyDown={(event) => onTreeKey(event, index)}
            />
          ))}
        </div>
        <div
          ref={gridRef}
          role="grid"
          aria-label={texts.files}
          tabIndex={0}
          aria-activedescendant={rows.length > 0 ? rowId(state.active) : undefined}
          aria-multiselectable={multiple || undefined}
          aria-rowcount={rows.length + 1}
          aria-colcount={4}
          aria-busy={loading || undefined}
          data-focus-on-parent=""
          className="group/grid relative min-w-0 flex-1 overflow-auto outline-none"
          onKeyDown={onGridKey}
        >
          <div role="rowgroup" className="sticky top-0 z-10 bg-card">
            <div ref={headerRef} role="row" aria-rowindex={1} className="flex border-b border-border">
              {columns.map((column) => (
                <div
                  key={column.key}
                  role="columnheader"
                  aria-sort={
                    state.sort.key !== column.key ? 'none' : state.sort.descending ? 'descending' : 'ascending'
                  }
                  className={joinClasses('flex items-center px-space-m', column.className)}
                >
                  <button
                    type="button"
                    className="min-h-target font-medium text-muted-foreground hover:text-foreground"
                    onClick={() => {
                      store.update((s) => ({ ...s, sort: sortAfterHeaderClick(s.sort, column.key), active: 0, anchor: 0 }));
                    }}
                  >
                    {texts[column.text] as string}
                    {sortMark(column.key)}
                  </button>
                </div>
              ))}
            </div>
          </div>
          {loading && (
            <div className="flex flex-col gap-space-m p-space-m" aria-hidden="true">
              {[0, 1, 2].map((i) => (
                <div key={i} className="h-3 rounded-sm bg-muted" />
              ))}
            </div>
          )}
          {listing?.status === 'ready' && rows.length === 0 && (
            <p className="p-space-l text-muted-foreground">{texts.empty}</p>
          )}
          {failed && (
            <div className="flex flex-col items-start gap-space-m p-space-l">
              <p role="alert">{texts.failed}</p>
              {state.current !== null && state.rootsStatus !== 'error' && (
                <Button variant="outline" size="sm" onClick={() => store.load(state.current!)}>
                  {texts.retry}
                </Button>
              )}
            </div>
          )}
          {rows.length > 0 && (
            <div role="rowgroup" className="relative" style={{ height: virtualizer.getTotalSize() }}>
              {virtualizer.getVirtualItems().map((item) => (
                <GridRow
                  key={item.key}
                  id={rowId(item.index)}
                  index={item.index}
                  entry={rows[item.index]}
                  top={item.start - rowHeight}
                  height={rowHeight}
                  active={item.index === state.active}
                  selected={state.selection.includes(rows[item.index].path)}
                  options={options}
                  texts={texts}
                  onClick={onRowClick}
                  onDoubleClick={openRow}
                />
              ))}
            </div>
          )}
        </div>
      </div>
      <output className="block border-t border-border px-space-m py-space-s text-xs text-muted-foreground">
        {status.kind === 'loading'
          ? texts.loading
          : status.kind === 'failed'
            ? texts.failed
            : texts.items(status.items) + (status.selected > 0 ? `, ${texts.selected(status.selected)}` : '')}
      </output>
    </div>
  );
}

function TreeItem({
  row,
  current,
  tabbable,
  texts,
  register,
  onFocus,
  onOpen,
  onToggle,
  onKeyDown,
}: {
  row: TreeRow;
  current: boolean;
  tabbable: boolean;
  texts: FileBrowserTexts;
  register: (el: HTMLElement | null) => void;
  onFocus: () => void;
  onOpen: () => void;
  onToggle: () => void;
  onKeyDown: (event: KeyboardEvent) => void;
}) {
  return (
    <div
      ref={register}
      role="treeitem"
      aria-level={row.level}
      aria-posinset={row.position}
      aria-setsize={row.setSize}
      aria-expanded={row.expandable ? row.expanded : undefined}
      aria-selected={current}
      aria-busy={row.status === 'loading' || undefined}
      tabIndex={tabbable ? 0 : -1}
      className={joinClasses(
        'flex min-h-target cursor-default items-center gap-space-s rounded-sm pr-space-s',
        current && 'bg-primary/10 font-medium',
      )}
      style={{ paddingInlineStart: `calc(var(--space-small) * ${treeIndentSteps(row.level)})` }}
      onFocus={(event) => {
        if (event.target === event.currentTarget) onFocus();
      }}
      onClick={onOpen}
      onKeyDown={onKeyDown}
    >
      {row.expandable ? (
        <span
          aria-hidden="true"
          className="flex shrink-0"
          onClick={(event) => {
            event.stopPropagation();
            onToggle();
          }}
        >
          <svg
            viewBox="0 0 24 24"
            className={joinClasses(
              'size-4 fill-none stroke-current stroke-2 transition-transform duration-150 motion-reduce:transition-none',
              row.expanded && 'rotate-90',
            )}
          >
            <path d="m9 6 6 6-6 6" />
          </svg>
        </span>
      ) : (
        <span className="size-4 shrink-0" aria-hidden="true" />
      )}
      <EntryGlyph kind="folder" />
      <span className="truncate">{row.entry.name}</span>
      {row.status === 'loading' && <span className="sr-only">{texts.loading}</span>}
    </div>
  );
}

function GridRow({
  id,
  index,
  entry,
  top,
  height,
  active,
  selected,
  options,
  texts,
  onClick,
  onDoubleClick,
}: {
  id: string;
  index: number;
  entry: BrowserEntry;
  top: number;
  height: number;
  active: boolean;
  selected: boolean;
  options: GridOptions;
  texts: FileBrowserTexts;
  onClick: (n: number, event: MouseEvent) => void;
  onDoubleClick: (n: number) => void;
}) {
  const canPick = pickable(entry, options);
  const disabled = entry.kind === 'file' && options.pick === 'folder';
  return (
    <div
      id={id}
      role="row"
      aria-rowindex={index + 2}
      aria-selected={canPick ? selected : undefined}
      aria-disabled={disabled || undefined}
      data-active={active || undefined}
      className={joinClasses(
        'absolute inset-x-0 flex items-center',
        disabled && 'text-muted-foreground',
        selected && 'bg-primary/10',
        active && 'group-focus/grid:outline-2 group-focus/grid:-outline-offset-2 group-focus/grid:outline-primary',
      )}
      style={{ top, height }}
      onClick={(event) => onClick(index, event)}
      onDoubleClick={() => onDoubleClick(index)}
    >
      <div role="gridcell" className={joinClasses('flex items-center gap-space-m px-space-m', columns[0].className)}>
        <EntryGlyph kind={entry.kind} />
        <span className="truncate">{entry.name}</span>
      </div>
      <div role="gridcell" className={joinClasses('flex px-space-m tabular-nums', columns[1].className)}>
        {entry.kind === 'file' && entry.size !== undefined ? formatSize(entry.size) : ''}
      </div>
      <div role="gridcell" className={joinClasses('px-space-m', columns[2].className)}>
        <span className="min-w-0 truncate">{entry.modified !== undefined ? dateFormat.format(entry.modified) : ''}</span>
      </div>
      <div role="gridcell" className={joinClasses('px-space-m', columns[3].className)}>
        <span className="min-w-0 truncate">{typeLabel(entry, texts)}</span>
      </div>
    </div>
  );
}

function EntryGlyph({ kind }: { kind: EntryKind }) {
  return (
    <svg
      viewBox="0 0 16 16"
      aria-hidden="true"
      className={joinClasses(
        'size-4 shrink-0 fill-none stroke-current',
        kind === 'folder' ? 'text-primary' : 'text-muted-foreground',
      )}
      strokeWidth={1.25}
    >
      <path
        d={
          kind === 'folder'
            ? 'M1.75 4.25a1 1 0 0 1 1-1h3.1l1.4 1.5h5a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-9.5a1 1 0 0 1-1-1z'
            : 'M3.75 1.75h5.5l3 3v9a.5.5 0 0 1-.5.5h-8a.5.5 0 0 1-.5-.5v-11.5a.5.5 0 0 1 .5-.5zM9.25 1.75v3h3'
        }
      />
    </svg>
  );
}
