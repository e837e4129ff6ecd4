import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactElement } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';

const strict = (ui: ReactElement) => render(ui, { reactStrictMode: true });
// The region that follows the button (a spinner inside it is an output of its own).
const liveRegion = () => document.querySelector<HTMLElement>('button + [data-live-region]')!;

describe('Button', () => {
  it('is a plain button that never submits a form unless asked', async () => {
    const submit = vi.fn((e: Event) => e.preventDefault());
    strict(
      <form onSubmit={(e) => submit(e.nativeEvent)}>
        <Button>Save</Button>
        <Button type="submit">Send</Button>
      </form>,
    );
    expect(screen.getByRole('button', { name: 'Save' })).toHaveProperty('type', 'button');
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    expect(submit).not.toHaveBeenCalled();
    await userEvent.click(screen.getByRole('button', { name: 'Send' }));
    expect(submit).toHaveBeenCalledOnce();
  });

  it.each([
    ['isLoading', { isLoading: true }],
    ['loading', { loading: true }],
  ])('busy through %s: marked busy, ignores clicks, announces its busy label', async (_name, busy) => {
    const click = vi.fn();
    strict(
      <Button {...busy} busyLabel="Saving" onClick={click}>
        Save
      </Button>,
    );
    const button = screen.getByRole('button');
    expect(button.getAttribute('aria-busy')).toBe('true');
    expect(button.getAttribute('aria-disabled')).toBe('true');
    button.click(); // pointer events are off, so click directly as a script or keyboard would
    expect(click).not.toHaveBeenCalled();
    expect(liveRegion().textContent).toBe('Saving');
    expect(button.className).toContain('pointer-events-none');
  });

  it('keeps its live region empty while idle and announces when it becomes busy', () => {
    const click = vi.fn();
    const { rerender } = strict(
      <Button isLoading={false} onClick={click}>
        Save
      </Button>,
    );
    const region = liveRegion();
    expect(region.textContent).toBe('');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect(region.getAttribute('aria-atomic')).toBe('true');
    screen.getByRole('button', { name: 'Save' }).click();
    expect(click).toHaveBeenCalledOnce();
    rerender(
      <Button isLoading onClick={click}>
        Save
      </Button>,
    );
    expect(liveRegion().textContent).toBe('Loading');
  });

  it('has no live region when no busy property is given', () => {
    strict(<Button>Save</Button>);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('is natively disabled, not aria-disabled, when disabled and busy', () => {
    strict(
      <Button disabled isLoading>
        Save
      </Button>,
    );
    const button = screen.getByRole('button');
    expect(button).toHaveProperty('disabled', true);
    expect(button.hasAttribute('aria-disabled')).toBe(false);
  });

  it.each([
    ['a link', { href: '#unlock' }, { href: '#unlock', role: null, disabled: null, rel: null }],
    ['a disabled link', { href: '#unlock', disabled: true }, { href: null, role: 'link', disabled: 'true', rel: null }],
    ['a busy link', { href: '#unlock', loading: true }, { href: null, role: 'link', disabled: 'true', rel: null }],
    ['a new-tab link', { href: 'https://example.org/', target: '_blank' }, { href: 'https://example.org/', role: null, disabled: null, rel: 'noopener noreferrer' }],
  ])('with href: %s', (_name, props, wanted) => {
    const { container } = strict(<Button {...props}>Notices</Button>);
    const anchor = container.querySelector('a')!;
    expect({
      href: anchor.getAttribute('href'),
      role: anchor.getAttribute('role'),
      disabled: anchor.getAttribute('aria-disabled'),
      rel: anchor.getAttribute('rel'),
    }).toEqual(wanted);
    expect(screen.getByRole('link').textContent).toBe(
      'target' in props ? 'Notices(opens in a new tab)' : 'Notices',
    );
  });

  it('tells its pressed state and lets a caller class win over its own', () => {
    strict(
      <Button isPressed className="px-2">
        Bold
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Bold' });
    expect(button.getAttribute('aria-pressed')).toBe('true');
    expect(button.className.split(' ')).toContain('px-2');
    expect(button.className.split(' ')).not.toContain('px-5');
  });
});
