import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { LiveRegion } from './LiveRegion';
import { MessageBar, type MessageBarVariant } from './MessageBar';
import { ProgressBar } from './ProgressBar';
import { Spinner } from './Spinner';
import { StatusGlyph, type StatusKind } from './StatusGlyph';

const strict = (ui: ReactElement) => render(ui, { reactStrictMode: true });

describe('MessageBar', () => {
  it.each<[MessageBarVariant, string]>([
    ['error', 'alert'],
    ['warning', 'alert'],
    ['info', 'status'],
    ['success', 'status'],
  ])('%s is announced with the role %s', (variant, role) => {
    strict(
      <MessageBar variant={variant} title="Heads up">
        Body
      </MessageBar>,
    );
    const bar = screen.getByRole(role);
    expect(bar.getAttribute('data-message-bar')).toBe(variant);
    expect(bar.textContent).toBe('Heads upBody');
    // The glyph inside is unnamed.
    expect(bar.querySelector('svg')?.getAttribute('aria-hidden')).toBe('true');
  });

  function Page({ after = true }: { after?: boolean }) {
    const [shown, setShown] = useState(true);
    return (
      <>
        <button type="button">Before</button>
        {shown ? <MessageBar variant="warning" title="Careful" onDismiss={() => setShown(false)} /> : null}
        <div hidden>
          <button type="button">Hidden</button>
        </div>
        <div inert>
          <button type="button">Inert</button>
        </div>
        {after ? <button type="button">After</button> : null}
      </>
    );
  }

  it.each([
    ['the next focusable element after the bar, past hidden and inert parts', {}, 'After'],
    ['the last one before it when none follows', { after: false }, 'Before'],
  ])('dismissal moves focus to %s', async (_name, props, wanted) => {
    strict(<Page {...props} />);
    await userEvent.click(screen.getByRole('button', { name: 'Dismiss message' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(document.activeElement?.textContent).toBe(wanted);
  });

  it('uses the given dismiss label', () => {
    strict(<MessageBar onDismiss={() => {}} dismissLabel="Close note" />);
    expect(screen.getByRole('button', { name: 'Close note' }).textContent).toBe('×');
  });
});

describe('StatusGlyph', () => {
  it.each<[StatusKind, string | undefined, string | null]>([
    ['pending', undefined, 'To do'],
    ['running', undefined, 'Running'],
    ['skipped', undefined, 'Skipped: already there or not needed'],
    ['success', 'Done', 'Done'],
    ['error', undefined, null],
    ['warning', undefined, null],
  ])('%s with label %s is named %s', (kind, label, name) => {
    const { container } = strict(<StatusGlyph kind={kind} label={label} />);
    const svg = container.querySelector('svg')!;
    if (name === null) {
      expect(svg.getAttribute('aria-hidden')).toBe('true');
      expect(svg.querySelector('title')).toBeNull();
    } else {
      expect(screen.getAllByRole('img', { name })[0]).toBe(svg);
      expect(svg.querySelector('title')?.textContent).toBe(name);
    }
  });
});

describe('ProgressBar', () => {
  it.each([
    ['no value', undefined, undefined, { now: null, min: null, max: null, text: null, shown: null }],
    ['NaN', Number.NaN, true, { now: null, min: null, max: null, text: null, shown: null }],
    ['infinity', Number.POSITIVE_INFINITY, undefined, { now: null, min: null, max: null, text: null, shown: null }],
    ['100.4', 100.4, true, { now: '100', min: '0', max: '100', text: '100%', shown: '100%' }],
    ['a negative value', -5, undefined, { now: '0', min: '0', max: '100', text: null, shown: null }],
    ['42.6 with its percent', 42.6, true, { now: '43', min: '0', max: '100', text: '43%', shown: '43%' }],
    ['a value text', 10, '1 of 10 files', { now: '10', min: '0', max: '100', text: '1 of 10 files', shown: '1 of 10 files' }],
  ])('%s', (_name, value, valueText, wanted) => {
    const { container } = strict(<ProgressBar label="Encrypting" value={value} valueText={valueText} />);
    const bar = screen.getByRole('progressbar', { name: 'Encrypting' });
    expect({
      now: bar.getAttribute('aria-valuenow'),
      min: bar.getAttribute('aria-valuemin'),
      max: bar.getAttribute('aria-valuemax'),
      text: bar.getAttribute('aria-valuetext'),
      shown: container.querySelector('span')?.textContent ?? null,
    }).toEqual(wanted);
  });

  it.each([
    [42.6, '42.6%'],
    [140, '100%'],
  ])('fills %s as %s of the track', (value, width) => {
    strict(<ProgressBar label="Progress" value={value} />);
    expect(document.querySelector<HTMLElement>('[data-fill]')?.style.width).toBe(width);
  });
});

describe('LiveRegion and Spinner', () => {
  it.each([
    ['polite', 'status'],
    ['assertive', 'alert'],
  ] as const)('a %s region has the role %s', (politeness, role) => {
    strict(<LiveRegion politeness={politeness}>Done</LiveRegion>);
    const region = screen.getByRole(role);
    expect([region.getAttribute('aria-live'), region.getAttribute('aria-atomic'), region.hasAttribute('data-live-region')]).toEqual([
      politeness,
      'true',
      true,
    ]);
  });

  it('a spinner is an output named by its label', () => {
    strict(<Spinner label="Listing" />);
    const output = screen.getByRole('status');
    expect(output.tagName).toBe('OUTPUT');
    expect(output.textContent).toBe('Listing');
  });
});
