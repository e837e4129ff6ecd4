// The frame around an application's pages: skip link, sidebar (or, in a narrow window, a top
// bar with a menu), the main area, the command palette and the toast host.
import { type ReactNode, useCallback, useMemo, useState } from 'react';
import { joinClasses } from '../joinClasses';
import { CommandPalette } from './CommandPalette';
import { type CommandProvider, PALETTE_KEYS, paletteTexts } from './commands';
import { Navigation, type NavSection } from './Navigation';
import { SkipLink } from './SkipLink';
import { Toaster } from './Toaster';
import { useMediaQuery } from './useMediaQuery';
import { useShortcut } from './useShortcut';
import { useTabWrap } from './useTabWrap';

export type { NavItem, NavSection } from './Navigation';

export interface AppShellProps {
  name: string;
  sections?: readonly NavSection[];
  items?: NavSection['items'];
  commandBar?: boolean;
  toaster?: boolean;
  searchProviders?: readonly CommandProvider[];
  navigate?: (href: string) => void;
  mastheadExtras?: ReactNode;
  footExtras?: ReactNode;
  className?: string;
  children?: ReactNode;
}

export const NARROW_QUERY = '(max-width: 767px), (max-height: 500px)';

export function AppShell({
  name,
  sections: givenSections,
  items,
  commandBar = true,
  toaster = true,
  searchProviders = [],
  navigate,
  mastheadExtras,
  footExtras,
  className,
  children,
}: AppShellProps) {
  const sections = useMemo(() => givenSections ?? (items ? [{ items }] : []), [givenSections, items]);
  const narrow = useMediaQuery(NARROW_QUERY);
  const [paletteOpen, setPaletteOpen] = useState(false);
  // What the search box last passed when it opened the palette.
  const [seedQuery, setSeedQuery] = useState('');

  const openPalette = useCallback((query: string) => {
    setSeedQuery(query);
    setPaletteOpen(true);
  }, []);
  useShortcut(PALETTE_KEYS, () => setPaletteOpen(true), {
    label: paletteTexts.dialog,
    group: 'General',
    enabled: commandBar,
    allowInInputs: true,
  });

  const pagesProvider = useMemo<CommandProvider>(
    () => ({
      id: 'shell-pages',
      group: paletteTexts.pages,
      items: () =>
        sections.flatMap((section) =>
          section.items.flatMap((item) =>
            [item, ...(item.children ?? [])].flatMap((entry) =>
              entry.href === undefined ? [] : [{ id: entry.href, label: entry.label, icon: entry.icon, href: entry.href }],
            ),
          ),
        ),
    }),
    [sections],
  );
  useTabWrap();
  const providers = useMemo(() => [pagesProvider, ...searchProviders], [pagesProvider, searchProviders]);

  return (
    <div className={joinClasses('flex h-dvh flex-col bg-canvas text-foreground', className)}>
      <SkipLink />
      <div data-dock="top" />
      <div className={joinClasses('flex min-h-0 flex-1', narrow ? 'flex-col' : 'flex-row')}>
        <div data-dock="left" />
        <Navigation
          name={name}
          sections={sections}
          narrow={narrow}
          commandBar={commandBar}
          onSearch={openPalette}
          mastheadExtras={mastheadExtras}
          footExtras={footExtras}
        />
        <div className="min-w-0 flex-1 overflow-auto bg-canvas">
          <main id="main-content" tabIndex={-1} className="outline-none">
            {children}
          </main>
        </div>
        <div data-dock="right" />
      </div>
      <div data-dock="bottom" />
      {commandBar && (
        <CommandPalette
          open={paletteOpen}
          onOpenChange={setPaletteOpen}
          initialQuery={seedQuery}
          providers={providers}
          navigate={navigate}
          toggleKeys={PALETTE_KEYS}
        />
      )}
      {toaster && <Toaster />}
    </div>
  );
}
