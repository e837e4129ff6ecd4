import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useRef, useState, type ReactElement } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ConfirmDialog } from './ConfirmDialog';
import { Modal } from './Modal';
import { useEscapeStack } from './useEscapeStack';

const strict = (ui: ReactElement) => render(ui, { reactStrictMode: true });

// jsdom lays nothing out; count an element as visible unless it sits in a hidden part.
beforeEach(() => {
  HTMLElement.prototype.checkVisibility = function (this: HTMLElement) {
    return this.closest('[hidden]') === null;
  };
});
afterEach(() => {
  delete (HTMLElement.prototype as { checkVisibility?: unknown }).checkVisibility;
  document.documentElement.style.removeProperty('--duration-exit');
  delete document.documentElement.dataset.motion;
  vi.useRealTimers();
});

function Menu({ onEscape }: { onEscape: () => void }) {
  useEscapeStack(true, onEscape);
  return null;
}

function Opener({ children }: { children: (close: () => void, open: boolean) => ReactElement }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {children(() => setOpen(false), open)}
    </>
  );
}

describe('Escape stack', () => {
  it('closes only the top-most layer, then the one under it', async () => {
    const menu = vi.fn();
    const dialog = vi.fn();
    const { rerender } = strict(
      <>
        <Menu onEscape={menu} />
        <Modal title="Saved passphrase" onClose={dialog} />
      </>,
    );
    await userEvent.keyboard('{Escape}');
    expect([dialog.mock.calls.length, menu.mock.calls.length]).toEqual([1, 0]);
    rerender(<Menu onEscape={menu} />);
    await userEvent.keyboard('{Escape}');
    expect([dialog.mock.calls.length, menu.mock.calls.length]).toEqual([1, 1]);
  });

  it.each([
    ['during a text composition', { isComposing: true }],
    ['with the composition key code', { keyCode: 229 }],
  ])('ignores Escape %s', (_name, init) => {
    const close = vi.fn();
    strict(<Modal title="Question" onClose={close} />);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape', ...init });
    expect(close).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(close).toHaveBeenCalledOnce();
  });

  it('takes Escape from the page only while a layer is open', () => {
    const { rerender } = strict(<Modal title="Question" onClose={() => {}} />);
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(false); // default prevented
    rerender(<Modal isOpen={false} title="Question" onClose={() => {}} />);
    expect(fireEvent.keyDown(document.body, { key: 'Escape' })).toBe(true);
  });

  it('ignores Escape that something else already handled', () => {
    const close = vi.fn();
    strict(
      <Modal title="Question" onClose={close}>
        <input aria-label="field" onKeyDown={(e) => e.key === 'Escape' && e.preventDefault()} />
      </Modal>,
    );
    fireEvent.keyDown(screen.getByLabelText('field'), { key: 'Escape' });
    expect(close).not.toHaveBeenCalled();
  });
});

describe('scroll lock', () => {
  it('keeps the page locked until the last of two dialogs closes', () => {
    const view = (first: boolean, second: boolean) => (
      <>
        <Modal isOpen={first} title="One" onClose={() => {}} />
        <Modal isOpen={second} title="Two" onClose={() => {}} />
      </>
    );
    const { rerender } = strict(view(true, true));
    expect(document.body.style.overflow).toBe('hidden');
    rerender(view(false, true));
    expect(document.body.style.overflow).toBe('hidden');
    rerender(view(false, false));
    expect(document.body.style.overflow).toBe('');
  });
});

describe('Modal', () => {
  it('is a modal dialog named by its title, or by its label without one', () => {
    const { rerender } = strict(<Modal title="Saved passphrase" onClose={() => {}} />);
    const named = screen.getByRole('dialog', { name: 'Saved passphrase' });
    expect(named.getAttribute('aria-modal')).toBe('true');
    rerender(<Modal onClose={() => {}} />);
    expect(screen.getByRole('dialog', { name: 'Dialog' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Close dialog' })).toBeTruthy();
  });

  it('takes focus on opening and gives it back to the opener on closing', async () => {
    strict(
      <Opener>
        {(close, open) => (
          <Modal isOpen={open} title="Question" onClose={close}>
            <button type="button">Inside</button>
          </Modal>
        )}
      </Opener>,
    );
    const opener = screen.getByRole('button', { name: 'Open' });
    await userEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    await userEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('sends focus to the place it is given when the opener went with the answer', async () => {
    function Question() {
      const [open, setOpen] = useState(false);
      const [answered, setAnswered] = useState(false);
      const next = useRef<HTMLButtonElement>(null);
      return (
        <>
          {answered ? (
            <button key="next" type="button" ref={next}>
              Next step
            </button>
          ) : (
            <button key="open" type="button" onClick={() => setOpen(true)}>
              Open
            </button>
          )}
          <Modal
            isOpen={open}
            title="Question"
            returnFocus={() => next.current}
            onClose={() => {
              setAnswered(true);
              setOpen(false);
            }}
          />
        </>
      );
    }
    strict(<Question />);
    await userEvent.click(screen.getByRole('button', { name: 'Open' }));
    await userEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Next step' }));
  });

  it('moves focus to the initial-focus element when given', () => {
    function WithInitial() {
      const field = useRef<HTMLInputElement>(null);
      return (
        <Modal title="Question" onClose={() => {}} initialFocusRef={field}>
          <button type="button">First</button>
          <input aria-label="Second" ref={field} />
        </Modal>
      );
    }
    strict(<WithInitial />);
    expect(document.activeElement).toBe(screen.getByLabelText('Second'));
  });

  it('keeps Tab inside, past hidden controls and unchecked radios of a named group', async () => {
    strict(
      <Modal title="Question" onClose={() => {}} footer={<button type="button">Last</button>}>
        <input type="radio" name="format" aria-label="orxz" defaultChecked />
        <input type="radio" name="format" aria-label="zip" />
        <input type="hidden" />
        <div hidden>
          <button type="button">Hidden</button>
        </div>
      </Modal>,
    );
    const box = screen.getByRole('dialog');
    const close = screen.getByRole('button', { name: 'Close dialog' });
    const last = screen.getByRole('button', { name: 'Last' });
    expect(document.activeElement).toBe(box);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(last);
    await userEvent.tab();
    expect(document.activeElement).toBe(close);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(last);
    await userEvent.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByLabelText('orxz'));
  });

  it('takes Shift+Tab as the desktop window reports it: no key name, the place of the Tab key', () => {
    strict(<Modal title="Question" onClose={() => {}} footer={<button type="button">Last</button>} />);
    screen.getByRole('button', { name: 'Close dialog' }).focus();
    fireEvent.keyDown(document.activeElement!, { key: 'Unidentified', code: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Last' }));
  });

  it('counts a named radio group as one stop, at its checked radio', async () => {
    strict(
      <Modal title="Question" onClose={() => {}}>
        <input type="radio" name="mode" aria-label="generated" defaultChecked />
        <input type="radio" name="mode" aria-label="typed" />
      </Modal>,
    );
    screen.getByLabelText('generated').focus();
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Close dialog' }));
  });

  it('keeps focus inside while open: what the page behind moves it to gives it back', async () => {
    strict(
      <Opener>
        {(close, open) => (
          <>
            <input aria-label="Behind" />
            <Modal isOpen={open} title="Question" onClose={close}>
              <button type="button">Inside</button>
            </Modal>
          </>
        )}
      </Opener>,
    );
    const opener = screen.getByRole('button', { name: 'Open' });
    await userEvent.click(opener);
    const inside = screen.getByRole('button', { name: 'Inside' });
    inside.focus();
    act(() => screen.getByLabelText('Behind').focus());
    expect(document.activeElement).toBe(inside);
    // Closed, it lets focus go where the page sends it.
    await userEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    expect(document.activeElement).toBe(opener);
    act(() => screen.getByLabelText('Behind').focus());
    expect(document.activeElement).toBe(screen.getByLabelText('Behind'));
  });

  it('does nothing on Tab when nothing inside can take focus', () => {
    strict(<Modal title="Question" onClose={() => {}} />);
    HTMLElement.prototype.checkVisibility = () => false;
    const box = screen.getByRole('dialog');
    const event = fireEvent.keyDown(box, { key: 'Tab' });
    expect(event).toBe(false); // default prevented
  });

  it.each([
    ['pressed and released on the scrim', 'scrim', 1],
    ['pressed in the box and released on the scrim', 'box', 0],
  ])('a click %s closes it %s times', (_name, pressOn, closes) => {
    const close = vi.fn();
    strict(<Modal title="Question" onClose={close} />);
    const box = screen.getByRole('dialog');
    const scrim = box.parentElement!;
    fireEvent.pointerDown(pressOn === 'scrim' ? scrim : box);
    fireEvent.click(scrim);
    expect(close).toHaveBeenCalledTimes(closes);
    fireEvent.pointerDown(box);
    fireEvent.click(box);
    expect(close).toHaveBeenCalledTimes(closes);
  });
});

describe('exit presence', () => {
  const view = (open: boolean) => <Modal isOpen={open} title="Question" onClose={() => {}} />;

  it('stays shown, marked exiting, for the exit time when the sheet gives one', () => {
    vi.useFakeTimers();
    document.documentElement.style.setProperty('--duration-exit', '140ms');
    const { rerender } = strict(view(true));
    rerender(view(false));
    const box = screen.getByRole('dialog');
    expect(box.hasAttribute('data-exiting')).toBe(true);
    expect(box.parentElement!.className).toContain('pointer-events-none');
    expect(document.body.style.overflow).toBe('');
    act(() => vi.advanceTimersByTime(139));
    expect(screen.queryByRole('dialog')).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('opening again during the delay keeps it', () => {
    vi.useFakeTimers();
    document.documentElement.style.setProperty('--duration-exit', '140ms');
    const { rerender } = strict(view(true));
    rerender(view(false));
    act(() => vi.advanceTimersByTime(100));
    rerender(view(true));
    act(() => vi.advanceTimersByTime(200));
    expect(screen.getByRole('dialog').hasAttribute('data-exiting')).toBe(false);
  });

  it.each([
    ['no exit duration in the sheet', () => {}],
    ['motion switched off on the root', () => {
      document.documentElement.style.setProperty('--duration-exit', '140ms');
      document.documentElement.dataset.motion = 'none';
    }],
  ])('is removed at once with %s', (_name, arrange) => {
    arrange();
    const { rerender } = strict(view(true));
    rerender(view(false));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('ConfirmDialog', () => {
  function deferred() {
    let settle!: { resolve: () => void; reject: (e: unknown) => void };
    const promise = new Promise<void>((resolve, reject) => {
      settle = { resolve, reject };
    });
    return { promise, ...settle };
  }

  it('starts on Cancel and closes through Cancel', async () => {
    const close = vi.fn();
    strict(
      <ConfirmDialog open title="Leave?" confirmLabel="Leave" onConfirm={() => {}} onClose={close}>
        The passphrase will be gone.
      </ConfirmDialog>,
    );
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Cancel' }));
    await userEvent.keyboard('{Enter}');
    expect(close).toHaveBeenCalledOnce();
  });

  it('enables confirming only once the text is typed and the tick given', async () => {
    strict(
      <ConfirmDialog open title="Delete?" confirmLabel="Delete" destructive requireText="delete" requireAcknowledge="I understand" onConfirm={() => {}} onClose={() => {}} />,
    );
    const confirm = screen.getByRole('button', { name: 'Delete' });
    const field = screen.getByLabelText('Type delete to confirm');
    expect(field.getAttribute('data-lpignore')).toBe('true');
    expect(field.getAttribute('spellcheck')).toBe('false');
    expect(confirm).toHaveProperty('disabled', true);
    await userEvent.type(field, 'delete');
    expect(confirm).toHaveProperty('disabled', true);
    await userEvent.click(screen.getByText('I understand'));
    expect(confirm).toHaveProperty('disabled', false);
  });

  it('cannot be closed while confirming, and closes once the action is done', async () => {
    const close = vi.fn();
    const action = deferred();
    strict(<ConfirmDialog open title="Leave?" confirmLabel="Leave" onConfirm={() => action.promise} onClose={close} />);
    await userEvent.click(screen.getByRole('button', { name: 'Leave' }));
    expect(screen.getByRole('button', { name: /Leave/ }).getAttribute('aria-busy')).toBe('true');
    expect(screen.getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);
    await userEvent.keyboard('{Escape}');
    await userEvent.click(screen.getByRole('button', { name: 'Close dialog' }));
    fireEvent.pointerDown(screen.getByRole('dialog').parentElement!);
    fireEvent.click(screen.getByRole('dialog').parentElement!);
    expect(close).not.toHaveBeenCalled();
    await act(async () => action.resolve());
    expect(close).toHaveBeenCalledOnce();
  });

  it.each([
    ['an error with a message', new Error('disk full'), 'disk full'],
    ['a bare value', 42, null],
  ])('stays open after %s and shows the failure', async (_name, error, details) => {
    const close = vi.fn();
    strict(<ConfirmDialog open title="Leave?" confirmLabel="Leave" onConfirm={() => Promise.reject(error)} onClose={close} />);
    await userEvent.click(screen.getByRole('button', { name: 'Leave' }));
    const bar = screen.getByRole('alert');
    expect(bar.textContent).toContain('This action did not complete');
    expect(bar.textContent).toContain('Try again. If it keeps happening, send a bug report.');
    expect(bar.querySelector('details p')?.textContent ?? null).toBe(details);
    expect(close).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Leave' }).hasAttribute('aria-busy')).toBe(false);
    // Cancelling clears the failure for next time.
    await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(close).toHaveBeenCalledOnce();
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
