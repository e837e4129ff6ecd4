// The glyphs of navigation items: one drawing per purpose, coloured by the item's kind.
import type { ReactNode } from 'react';
import { Stroked } from './glyphs';
import { joinClasses } from './joinClasses';

export type NavKind = 'home' | 'list' | 'queue' | 'record' | 'report' | 'settings' | 'task' | 'walkthrough';

const KIND_COLOURS: Record<NavKind, string | undefined> = {
  home: 'text-primary',
  list: 'text-info',
  queue: 'text-warning',
  record: undefined,
  report: 'text-accent',
  settings: 'text-muted-foreground',
  task: 'text-success',
  walkthrough: 'text-secondary',
};

const circle = (cx: number, cy: number, r: number) => `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;

// Drawn on a 24 × 24 box. `kind` is the purpose's own kind; delete and revoke have none.
const GLYPHS = {
  account: { kind: 'settings', draw: [circle(12, 8, 4), 'M4 21a8 8 0 0 1 16 0'] },
  activity: { kind: 'report', draw: ['M3 12h4l3-8 4 16 3-8h4'] },
  admin: { kind: 'settings', draw: ['M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z'] },
  alerts: { kind: 'queue', draw: ['M6 9a6 6 0 1 1 12 0c0 6 3 8 3 8H3s3-2 3-8', 'M10 21h4'] },
  approvals: { kind: 'queue', draw: [circle(12, 12, 9), 'M8.5 12l2.5 2.5 4.5-5'] },
  automations: { kind: 'task', draw: ['M13 2L4 14h7l-1 8 9-12h-7z'] },
  building: { kind: 'record', draw: ['M4 21V5a2 2 0 0 1 2-2h8a2 2 0 0 1 2 2v16', 'M16 9h2a2 2 0 0 1 2 2v10M2 21h20M8 7h4M8 11h4M8 15h4'] },
  components: { kind: 'record', draw: ['M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z'] },
  create: { kind: 'task', draw: [{ rect: true }, 'M12 8v8M8 12h8'] },
  dashboard: { kind: 'home', draw: ['M3 3h8v10H3zM13 3h8v6h-8zM13 11h8v10h-8zM3 15h8v6H3z'] },
  delete: { kind: undefined, draw: ['M4 7h16M10 11v6M14 11v6', 'M6 7l1 13a1 1 0 0 0 1 1h8a1 1 0 0 0 1-1l1-13M9 7V4h6v3'] },
  documents: { kind: 'list', draw: ['M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'] },
  edit: { kind: 'task', draw: ['M4 20h4L19 9l-4-4L4 16z', 'M13 7l4 4'] },
  getStarted: { kind: 'walkthrough', draw: ['M5 21V4', 'M5 4h12l-2.5 4 2.5 4H5'] },
  help: { kind: 'walkthrough', draw: [circle(12, 12, 9), 'M9.5 9a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.7M12 17h.01'] },
  home: { kind: 'home', draw: ['M3 11l9-8 9 8', 'M5 9.5V20h5v-6h4v6h5V9.5'] },
  integrations: { kind: 'settings', draw: ['M9 2v6M15 2v6', 'M6 8h12v3a6 6 0 0 1-12 0z', 'M12 17v5'] },
  learn: { kind: 'walkthrough', draw: ['M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z', 'M4 21a2 2 0 0 1 2-2h13'] },
  licenses: {
    kind: 'list',
    draw: [
      'M3 7a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v3a2 2 0 0 0 0 4v3a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-3a2 2 0 0 0 0-4z',
      'M15 5v2M15 11v2M15 17v2',
    ],
  },
  message: { kind: 'record', draw: ['M4 5h16v11H9l-5 4z'] },
  overview: { kind: 'home', draw: ['M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z', circle(12, 12, 3)] },
  people: { kind: 'list', draw: [circle(9, 8, 3.5), 'M2.5 20a6.5 6.5 0 0 1 13 0', 'M16 4.5a3.5 3.5 0 0 1 0 7M18 14.5a6.5 6.5 0 0 1 3.5 5.5'] },
  productInfo: { kind: 'report', draw: ['M12 3l8 4.5v9L12 21l-8-4.5v-9z', 'M4 7.5l8 4.5 8-4.5M12 12v9'] },
  reports: { kind: 'report', draw: ['M5 20V11M11 20V5M17 20v-6', 'M3 20h18'] },
  revoke: { kind: undefined, draw: [circle(12, 12, 9), 'M5.6 5.6l12.8 12.8'] },
  roadmap: { kind: 'report', draw: ['M3 6l6-3 6 3 6-3v15l-6 3-6-3-6 3z', 'M9 3v15M15 6v15'] },
  schedule: { kind: 'queue', draw: ['M5 5h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2z', 'M3 10h18M8 3v4M16 3v4'] },
  search: { kind: 'list', draw: [circle(11, 11, 7), 'M21 21l-5-5'] },
  settings: {
    kind: 'settings',
    draw: [circle(12, 12, 3), 'M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1'],
  },
  storage: {
    kind: 'list',
    draw: ['M4 6c0-1.7 3.6-3 8-3s8 1.3 8 3-3.6 3-8 3-8-1.3-8-3z', 'M4 6v12c0 1.7 3.6 3 8 3s8-1.3 8-3V6', 'M4 12c0 1.7 3.6 3 8 3s8-1.3 8-3'],
  },
  tasks: { kind: 'task', draw: ['M10 6h10M10 12h10M10 18h10', 'M4 6l1 1 2-2M4 12l1 1 2-2M4 18l1 1 2-2'] },
  upload: { kind: 'task', draw: ['M12 16V4', 'M7 9l5-5 5 5', 'M4 20h16'] },
  warning: { kind: 'queue', draw: ['M12 3L2 20h20z', 'M12 10v4M12 17h.01'] },
} as const satisfies Record<string, { kind: NavKind | undefined; draw: readonly (string | { rect: true })[] }>;

export type NavPurpose = keyof typeof GLYPHS;
export const navPurposes = Object.keys(GLYPHS) as NavPurpose[];
type KindlessPurpose = 'delete' | 'revoke';

const SIZES = { sm: 'size-4', md: 'size-5', lg: 'size-6' } as const;

export type NavGlyphProps = { size?: keyof typeof SIZES; className?: string; label?: string } & (
  | { purpose: Exclude<NavPurpose, KindlessPurpose>; kind?: NavKind }
  | { purpose: KindlessPurpose; kind: NavKind }
);

export function NavGlyph({ purpose, kind, size = 'md', className, label }: NavGlyphProps) {
  const glyph = GLYPHS[purpose];
  const colour = KIND_COLOURS[(kind ?? glyph.kind) as NavKind];
  return (
    <Stroked data-nav-glyph={purpose} label={label} className={joinClasses(SIZES[size], colour, className)}>
      {glyph.draw.map((part, i) =>
        typeof part === 'string' ? <path key={i} d={part} /> : <rect key={i} x="3" y="3" width="18" height="18" rx="3" />,
      )}
    </Stroked>
  );
}
NavGlyph.displayName = 'NavGlyph';

/** The glyph of a navigation item. */
export function navIcon(purpose: Exclude<NavPurpose, KindlessPurpose>, kind?: NavKind): ReactNode;
export function navIcon(purpose: KindlessPurpose, kind: NavKind): ReactNode;
export function navIcon(purpose: NavPurpose, kind?: NavKind): ReactNode {
  return <NavGlyph {...({ purpose, kind } as NavGlyphProps)} />;
}

/** Stands in for a navigation item that has no glyph, plainly enough to be noticed. */
export function MissingNavGlyph({ size = 'md', className }: { size?: keyof typeof SIZES; className?: string }) {
  return (
    <Stroked className={joinClasses(SIZES[size], 'text-destructive', className)}>
      <rect x="3" y="3" width="18" height="18" rx="2" strokeDasharray="3 3" />
      <path d="M9.5 9.5a2.5 2.5 0 1 1 3.5 2.3c-.6.3-1 .9-1 1.7M12 17h.01" />
    </Stroked>
  );
}
MissingNavGlyph.displayName = 'MissingNavGlyph';
