import { render, screen } from '@testing-library/react';
import type { ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { Heading } from './Heading';
import { NavGlyph, navIcon, navPurposes } from './NavGlyph';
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

  it.each([
    ['create', 'task', 'text-success', 'M12 8v8M8 12h8'],
    ['documents', 'list', 'text-info', 'M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'],
    ['licenses', 'list', 'text-info', 'M15 5v2M15 11v2M15 17v2'],
  ] as const)('%s as %s is drawn in %s', (purpose, kind, colour, path) => {
    const { container } = strict(<>{navIcon(purpose, kind)}</>);
    const svg = container.querySelector('svg')!;
    expect(svg.getAttribute('class')?.split(' ')).toContain(colour);
    expect([...svg.querySelectorAll('path')].map((p) => p.getAttribute('d'))).toContain(path);
    expect(svg.getAttribute('aria-hidden')).toBe('true');
  });

  it('takes the given kind over the purpose’s own and can be named', () => {
    strict(<NavGlyph purpose="delete" kind="settings" label="Delete" />);
    expect(screen.getByRole('img', { name: 'Delete' }).getAttribute('class')?.split(' ')).toContain('text-muted-foreground');
  });
});
