// The sidebar with masthead, navigation list and foot, its collapse button and resize handle;
// in a narrow window a bar across the top with a menu that holds the list instead.
import {
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
  useId,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from 'react';
import { FOCUSABLE, isReachable, isTabKey } from '../focusable';
import { joinClasses } from '../joinClasses';
import { passwordManagerExclusion } from '../TextInput';
import { useEscapeStack } from '../dialogs/useEscapeStack';
import { useScrollLock } from '../dialogs/useScrollLock';
import { useMediaQuery } from './useMediaQuery';
import { PALETTE_KEYS } from './commands';
import { ariaKeyShortcuts, formatCombination } from './keys';
import { type SidebarSize, afterHandleKey, largestWidth, withWidth } from './sidebarWidth';

export interface NavItem {
  href?: string;
  label: string;
  icon?: ReactNode;
  children?: readonly NavItem[];
}
export interface NavSection {
  items: readonly NavItem[];
  label?: string;
  divider?: boolean;
}

export const navTexts = {
  search: 'Search or run',
  searchName: 'Search pages and commands',
  menu: (name: string) => `${name} menu`,
  sidebar: (name: string) => `${name} sidebar`,
  resize: (name: string) => `Resize ${name}`,
};

interface NavigationProps {
  name: string;
  sections: readonly NavSection[];
  narrow: boolean;
  commandBar: boolean;
  onSearch: (query: string) => void;
  mastheadExtras?: ReactNode;
  footExtras?: ReactNode;
}

export function Navigation(props: NavigationProps) {
  return props.narrow ? <NarrowBar {...props} /> : <Sidebar {...props} />;
}

function onResize(changed: () => void) {
  window.addEventListener('resize', changed);
  return () => window.removeEventListener('resize', changed);
}

// The markup the documents arrive with is rendered ahead of any window: the sidebar may then
// grow to its most. A page taken over from it starts the same, then follows its window.
const beforeAnyWindow = () => Number.POSITIVE_INFINITY;

function useWindowWidth(): number {
  return useSyncExternalStore(onResize, () => window.innerWidth, beforeAnyWindow);
}

// 15rem in pixels, as the page's root font size makes it.
function defaultWidth(): number {
  return 15 * (parseFloat(getComputedStyle(document.documentElement).fontSize) || 16);
}

function Sidebar({ name, sections, commandBar, onSearch, mastheadExtras, footExtras }: NavigationProps) {
  const [size, setSize] = useState<SidebarSize>({ collapsed: false, width: null });
  const [dragging, setDragging] = useState(false);
  const sidebarRef = useRef<HTMLElement>(null);
  const largest = largestWidth(useWindowWidth());
  // The width as set, not as drawn: while the width animates, the drawn one lags behind.
  const setWidth = () => size.width ?? defaultWidth();
  const widthNow = size.collapsed ? 0 : Math.round(setWidth());

  const onHandleKey = (event: KeyboardEvent) => {
    const next = afterHandleKey(size, event.key, event.shiftKey, setWidth(), largest);
    if (next === null) return;
    event.preventDefault();
    setSize(next);
  };
  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    setDragging(true);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!dragging || !sidebarRef.current) return;
    const left = sidebarRef.current.getBoundingClientRect().left;
    setSize((s) => withWidth(s, event.clientX - left, largest));
  };
  const endDrag = () => setDragging(false);

  return (
    <nav
      ref={sidebarRef}
      aria-label={name}
      data-collapsed={size.collapsed || undefined}
      className={joinClasses(
        'relative flex shrink-0 flex-col border-r border-border bg-sidebar p-3 text-sidebar-foreground',
        size.collapsed ? 'w-16 pointer-coarse:w-[69px]' : size.width === null && 'w-60',
        !dragging && 'transition-[width] duration-200 motion-reduce:transition-none',
      )}
      style={!size.collapsed && size.width !== null ? { width: size.width } : undefined}
    >
      {!size.collapsed && (
        <Masthead name={name} commandBar={commandBar} compact={false} onSearch={onSearch} extras={mastheadExtras} />
      )}
      <NavList sections={sections} collapsed={size.collapsed} />
      <div className="mt-auto">{footExtras}</div>
      <button
        type="button"
        aria-label={navTexts.sidebar(name)}
        aria-expanded={!size.collapsed}
        className="absolute top-4 -right-3 z-20 flex size-6 items-center justify-center rounded-full border border-border bg-background text-xs text-muted-foreground hover:text-foreground"
        onClick={() => setSize((s) => ({ ...s, collapsed: !s.collapsed }))}
      >
        <span aria-hidden="true">{size.collapsed ? '›' : '‹'}</span>
      </button>
      <div
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={navTexts.resize(name)}
        aria-valuemin={0}
        aria-valuemax={Math.round(largest)}
        aria-valuenow={widthNow}
        data-dragging={dragging || undefined}
        className="group/handle absolute inset-y-0 -right-3 z-10 flex w-6 cursor-col-resize justify-center outline-none pointer-coarse:-right-[22px] pointer-coarse:w-11"
        onKeyDown={onHandleKey}
        onDoubleClick={() => setSize((s) => ({ ...s, collapsed: !s.collapsed }))}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onLostPointerCapture={endDrag}
      >
        <span className="w-px bg-transparent group-hover/handle:bg-primary group-focus-visible/handle:bg-primary group-data-[dragging]/handle:bg-primary" />
      </div>
    </nav>
  );
}

function Masthead({
  name,
  commandBar,
  compact,
  onSearch,
  extras,
}: {
  name: string;
  commandBar: boolean;
  compact: boolean;
  onSearch: (query: string) => void;
  extras?: ReactNode;
}) {
  return (
    <div className={joinClasses('flex gap-space-m', compact ? 'min-w-0 flex-1 items-center' : 'flex-col border-b border-border pb-3')}>
      {/* Never a reload: the page's state, such as a passphrase shown once, must survive. */}
      <a
        href="#protect"
        className="flex min-h-target items-center text-lg font-semibold text-foreground hover:text-primary"
      >
        {name}
      </a>
      {commandBar && <SearchBox compact={compact} onSearch={onSearch} />}
      {extras}
    </div>
  );
}

function SearchBox({ compact, onSearch }: { compact: boolean; onSearch: (query: string) => void }) {
  const shortcuts = ariaKeyShortcuts(PALETTE_KEYS);
  const narrowWidth = useMediaQuery('(max-width: 767px)');
  if (narrowWidth) {
    return (
      <button
        type="button"
        aria-label={navTexts.searchName}
        aria-keyshortcuts={shortcuts}
        className="ml-auto flex size-11 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
        onClick={() => onSearch('')}
      >
        <svg viewBox="0 0 24 24" aria-hidden="true" className="size-5 fill-none stroke-current stroke-2">
          <circle cx="11" cy="11" r="7" />
          <path d="m20 20-3.5-3.5" />
        </svg>
      </button>
    );
  }
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === 'Enter' || event.key === ' ' || event.key === 'ArrowDown') {
      event.preventDefault();
      onSearch('');
    } else if ([...event.key].length === 1) {
      event.preventDefault();
      onSearch(event.key);
    }
  };
  return (
    <div className={joinClasses('relative', compact && 'min-w-0 flex-1')}>
      <input
        type="search"
        readOnly
        placeholder={navTexts.search}
        aria-label={navTexts.searchName}
        aria-keyshortcuts={shortcuts}
        {...passwordManagerExclusion({})}
        className="h-control-sm w-full cursor-pointer rounded-sm border border-border-control bg-background pr-16 pl-3 text-sm placeholder:text-muted-foreground"
        onClick={() => onSearch('')}
        onKeyDown={onKeyDown}
      />
      <kbd
        aria-hidden="true"
        className="pointer-events-none absolute top-1/2 right-2 -translate-y-1/2 rounded-sm border border-border px-1 font-sans text-xs text-muted-foreground pointer-coarse:hidden"
      >
        {formatCombination(PALETTE_KEYS)}
      </kbd>
    </div>
  );
}

function NavList({ sections, collapsed }: { sections: readonly NavSection[]; collapsed: boolean }) {
  const listRef = useRef<HTMLDivElement>(null);
  const [fade, setFade] = useState({ top: false, bottom: false });
  const updateFade = () => {
    const el = listRef.current;
    if (!el) return;
    setFade({ top: el.scrollTop > 0, bottom: el.scrollTop + el.clientHeight < el.scrollHeight - 1 });
  };
  useLayoutEffect(updateFade, [sections]);
  return (
    <div
      ref={listRef}
      data-fade-top={fade.top || undefined}
      data-fade-bottom={fade.bottom || undefined}
      onScroll={updateFade}
      className="-mx-1 min-h-0 flex-1 overflow-y-auto px-1 py-3 [scrollbar-width:thin] data-[fade-bottom]:mask-b-from-85% data-[fade-top]:mask-t-from-85%"
    >
      {sections.map((section, i) => (
        <div key={i} className={joinClasses(section.divider && 'border-t border-border pt-3')}>
          <ul className="flex flex-col gap-1">
            {section.items.map((item) => (
              <li key={item.href ?? item.label}>
                <a
                  href={item.href}
                  title={item.label}
                  className={joinClasses(
                    'flex min-h-target items-center gap-space-m rounded-sm px-3 py-2 text-sm font-medium hover:bg-muted',
                    collapsed && 'justify-center',
                  )}
                >
                  {item.icon}
                  <span className={collapsed ? 'sr-only' : 'truncate'}>{item.label}</span>
                </a>
              </li>
            ))}
          </ul>
        </div>
      ))}
    </div>
  );
}

function NarrowBar({ name, sections, commandBar, onSearch, mastheadExtras, footExtras }: NavigationProps) {
  const [open, setOpen] = useState(false);
  const panelId = useId();
  const barRef = useRef<HTMLDivElement>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  const [panelTop, setPanelTop] = useState(0);

  // The panel starts at the bar's lower edge, wherever that is after a resize.
  useLayoutEffect(() => {
    const bar = barRef.current;
    if (!bar) return;
    const measure = () => setPanelTop(bar.getBoundingClientRect().bottom);
    measure();
    window.addEventListener('resize', measure);
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(bar);
    return () => {
      window.removeEventListener('resize', measure);
      observer?.disconnect();
    };
  }, []);

  useEscapeStack(open, () => {
    setOpen(false);
    buttonRef.current?.focus();
  });
  // The page under the open menu stays where it is, as under a dialog.
  useScrollLock(open);

  const focusables = () =>
    Array.from(
      panelRef.current?.querySelectorAll<HTMLElement>(FOCUSABLE) ?? [],
    ).filter(isReachable);
  const onPanelKey = (event: KeyboardEvent) => {
    if (!isTabKey(event) || event.shiftKey) return;
    const list = focusables();
    if (list.length > 0 && document.activeElement === list[list.length - 1]) {
      event.preventDefault();
      buttonRef.current?.focus();
    }
  };
  const onButtonKey = (event: KeyboardEvent) => {
    if (!open || !isTabKey(event) || !event.shiftKey) return;
    const list = focusables();
    if (list.length === 0) return;
    event.preventDefault();
    list[list.length - 1].focus();
  };

  return (
    <>
      <div ref={barRef} className="flex items-center gap-space-m border-b border-border bg-sidebar px-4 py-3 text-sidebar-foreground">
        <Masthead name={name} commandBar={commandBar} compact onSearch={onSearch} extras={mastheadExtras} />
        <button
          ref={buttonRef}
          type="button"
          aria-label={navTexts.menu(name)}
          aria-expanded={open}
          aria-controls={panelId}
          className="flex size-11 shrink-0 items-center justify-center rounded-md text-lg hover:bg-muted"
          onClick={() => setOpen((o) => !o)}
          onKeyDown={onButtonKey}
        >
          <span aria-hidden="true">{open ? '✕' : '☰'}</span>
        </button>
      </div>
      <div
        ref={panelRef}
        id={panelId}
        hidden={!open}
        onKeyDown={onPanelKey}
        style={{ top: panelTop }}
        className="fixed inset-x-0 bottom-0 z-50 flex flex-col overflow-y-auto border-b border-border bg-sidebar p-3 text-sidebar-foreground [&[hidden]]:hidden"
      >
        <nav aria-label={name} className="flex min-h-0 flex-1 flex-col">
          <NavList sections={sections} collapsed={false} />
          <div className="mt-auto">{footExtras}</div>
        </nav>
      </div>
    </>
  );
}
