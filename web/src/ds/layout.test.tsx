import { render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { Heading } from './Heading';
import { NavGlyph, type NavGlyphProps, type NavKind, navPurposes } from './NavGlyph';
import { PageHeader } from './PageHeader';
import { PageLayout } from './PageLayout';

const strict = (ui: ReactElement) => render(ui, { reactStrictMode: true });

describe('Heading', () => {
  it.each([
    ['level 2 alone', { level: 2 }, { tag: 'H2', type: 'type-h2', isDefault: true, auto: '2' }],
    ['a display size', { level: 1, size: 'display' }, { tag: 'H1', type: 'type-display', isDefault: true, auto: null }],
    ['no type classes', { level: 3, size: false }, { tag: 'H3', type: null, isDefault: true, auto: null }],
    ['muted with a class', { level: 4, variant: 'muted', className: 'mt-2' }, { tag: 'H4', type: 'type-h4', isDefault: false, auto: null }],
  ] as const)('%s', (_name, props, wanted) => {
    strict(<Heading {...props}>Title</Heading>);
    const heading = screen.getByRole('heading', { name: 'Title' });
    expect({
      tag: heading.tagName,
      type: [...heading.classList].find((c) => c.startsWith('type-')) ?? null,
      isDefault: heading.hasAttribute('data-heading-default'),
      auto: heading.getAttribute('data-heading-auto'),
    }).toEqual(wanted);
  });
});

describe('PageHeader and PageLayout', () => {
  it('heads the page with a level-1 title over the atmosphere band and leaves the document title alone', () => {
    document.title = 'Brevane';
    strict(<PageHeader title="Encrypt" description="Files into an archive" eyebrow="Step 1" documentTitle="Encrypt" />);
    const header = screen.getByRole('banner');
    expect(header.hasAttribute('data-page-atmosphere')).toBe(true);
    expect(header.hasAttribute('data-motion-block')).toBe(true);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Encrypt');
    expect(document.title).toBe('Brevane');
  });

  it.each([
    ['reading', 'max-w-reading'],
    ['wide', 'max-w-wide'],
    ['fill', 'max-w-content'],
  ] as const)('width %s limits the column with %s', (width, wanted) => {
    const { container } = strict(<PageLayout width={width} />);
    expect((container.firstChild as HTMLElement).className.split(' ')).toContain(wanted);
  });
});

describe('NavGlyph', () => {
  it('has 33 purposes', () => {
    expect(navPurposes).toHaveLength(33);
  });

  // Seen, not read: each purpose is a drawing of its own, hidden from assistive technology,
  // which reads the item's label instead.
  it('draws every purpose as a picture of its own, hidden from assistive technology', () => {
    const drawings = navPurposes.map((purpose) => {
      const { container, unmount } = strict(<NavGlyph {...({ purpose, kind: 'list' } as NavGlyphProps)} />);
      const svg = container.querySelector('svg')!;
      expect(svg.getAttribute('aria-hidden'), purpose).toBe('true');
      const shapes = [...svg.querySelectorAll('path, rect')];
      expect(shapes.length, purpose).toBeGreaterThan(0);
      for (const path of svg.querySelectorAll('path')) expect(path.getAttribute('d'), purpose).toMatch(/^M/);
      const drawing = svg.innerHTML;
      unmount();
      return drawing;
    });
    expect(new Set(drawings).size).toBe(navPurposes.length);
  });

  // How a glyph looks, as its class list sets it, without naming the classes.
  const look = (props: NavGlyphProps) => {
    const { container, unmount } = strict(<NavGlyph {...props} />);
    const classes = container.querySelector('svg')!.getAttribute('class');
    unmount();
    return classes;
  };

  it('tells the kinds apart, the given kind over the purpose’s own', () => {
    const kinds: NavKind[] = ['home', 'list', 'queue', 'record', 'report', 'settings', 'task', 'walkthrough'];
    const looks = kinds.map((kind) => look({ purpose: 'delete', kind }));
    expect(new Set(looks).size).toBe(kinds.length);
    // Encrypt's glyph is a task, Extract's and Notices' are lists.
    expect(look({ purpose: 'create' })).toBe(look({ purpose: 'delete', kind: 'task' }));
    expect(look({ purpose: 'documents' })).toBe(look({ purpose: 'delete', kind: 'list' }));
    expect(look({ purpose: 'licenses' })).toBe(look({ purpose: 'delete', kind: 'list' }));
    expect(look({ purpose: 'create', kind: 'settings' })).toBe(look({ purpose: 'delete', kind: 'settings' }));
  });

  it('can be named', () => {
    strict(<NavGlyph purpose="delete" kind="settings" label="Delete" />);
    expect(screen.getByRole('img', { name: 'Delete' }).getAttribute('aria-hidden')).toBeNull();
  });
});
