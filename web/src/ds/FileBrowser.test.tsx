import { StrictMode } from 'react';
import { fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { browseProvider } from '../native/commands';
import type { FileEntry } from '../native/types';
import { FakeNative, settle } from '../testing/fakeNative';
import { FileBrowser, type FileBrowserProps } from './FileBrowser';

// jsdom lays nothing out: give every element a size so that the virtual grid shows rows.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: () => 280 });
  Object.defineProperty(HTMLElement.prototype, 'clientWidth', { configurable: true, get: () => 600 });
});
afterAll(() => {
  delete (HTMLElement.prototype as { clientHeight?: number }).clientHeight;
  delete (HTMLElement.prototype as { clientWidth?: number }).clientWidth;
});

const entry = (path: string, kind: 'file' | 'folder', size: number | null = null): FileEntry => ({
  path,
  name: path.slice(path.lastIndexOf('/') + 1),
  kind,
  size,
  modified: null,
  parent: path.slice(0, path.lastIndexOf('/')) || '/',
});

let native: FakeNative;
beforeEach(() => {
  native = new FakeNative();
  native.answer('list_roots', [{ ...entry('/home/u', 'folder'), name: 'Home' }, { ...entry('/', 'folder'), name: '/' }]);
  native.answer('list_folder', []);
});
afterEach(() => native.close());

function show(props: Partial<FileBrowserProps> = {}) {
  return render(
    <StrictMode>
      <FileBrowser provider={browseProvider} label="Choose" {...props} />
    </StrictMode>,
  );
}

const grid = () => screen.getByRole('grid', { name: 'Files' });
const activeName = () => {
  const id = grid().getAttribute('aria-activedescendant');
  return id ? document.getElementById(id)!.querySelector('[role="gridcell"]')!.textContent : null;
};
const status = () => screen.getByRole('status').textContent;

describe('FileBrowser', () => {
  it('starts in the first root, lists it once, and shows its entries with folders first', async () => {
    native.answerOnce('list_folder', [
      entry('/home/u/file10', 'file', 10),
      entry('/home/u/b', 'folder'),
      entry('/home/u/file2', 'file', 1500),
      entry('/home/u/A', 'folder'),
    ]);
    show();
    await settle();
    expect(native.commands()).toEqual(['list_roots', 'list_folder']);
    expect(native.named('list_folder')[0].args).toEqual({ path: '/home/u' });
    const rows = within(grid()).getAllByRole('row').slice(1);
    expect(rows.map((r) => within(r).getAllByRole('gridcell')[0].textContent)).toEqual(['A', 'b', 'file2', 'file10']);
    expect(rows.map((r) => r.getAttribute('aria-rowindex'))).toEqual(['2', '3', '4', '5']);
    expect(within(rows[2]).getAllByRole('gridcell')[1].textContent).toBe('1.5 kB');
    expect(grid().getAttribute('aria-rowcount')).toBe('5');
    expect(status()).toBe('4 items');
    expect(screen.getByRole('treeitem', { name: 'Home' }).getAttribute('aria-selected')).toBe('true');
  });

  it('is driven by the keyboard: moves, selection, opening a folder and going back up', async () => {
    native.answerOnce('list_folder', [entry('/home/u/docs', 'folder'), entry('/home/u/a.txt', 'file'), entry('/home/u/b.txt', 'file')]);
    native.answerOnce('list_folder', [entry('/home/u/docs/inner.pdf', 'file')]);
    const onChange = vi.fn();
    show({ multiple: true, onChange });
    await settle();
    const key = (k: string, init: KeyboardEventInit = {}) => fireEvent.keyDown(grid(), { key: k, ...init });

    expect(activeName()).toBe('docs');
    key('ArrowDown');
    expect(activeName()).toBe('a.txt');
    key('ArrowDown', { shiftKey: true });
    expect(onChange).toHaveBeenLastCalledWith(['/home/u/a.txt', '/home/u/b.txt']);
    expect(status()).toBe('3 items, 2 selected');
    key('b');
    expect(activeName()).toBe('b.txt');
    expect(onChange).toHaveBeenLastCalledWith(['/home/u/b.txt']);

    key('Home');
    key('Enter');
    await settle();
    expect(native.named('list_folder').map((c) => c.args.path)).toEqual(['/home/u', '/home/u/docs']);
    expect(screen.getByRole('navigation', { name: 'Path' }).textContent).toBe('Home/docs');
    expect(onChange).toHaveBeenLastCalledWith([]);

    key('Backspace');
    await settle();
    expect(activeName()).toBe('docs');
    // The first folder is not listed a second time.
    expect(native.named('list_folder')).toHaveLength(2);
    expect((screen.getByRole('button', { name: 'Up one folder' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('Escape first clears the selection, then passes on to whatever surrounds the browser', async () => {
    native.answerOnce('list_folder', [entry('/home/u/a.txt', 'file')]);
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    show();
    await settle();
    fireEvent.keyDown(grid(), { key: ' ' });
    expect(status()).toBe('1 item, 1 selected');
    fireEvent.keyDown(grid(), { key: 'Escape' });
    expect(status()).toBe('1 item');
    expect(outer).not.toHaveBeenCalled();
    fireEvent.keyDown(grid(), { key: 'Escape' });
    expect(outer).toHaveBeenCalledTimes(1);
    document.removeEventListener('keydown', outer);
  });

  it('a failed folder offers "Try again", which lists it again', async () => {
    native.rejectOnce('list_folder', { kind: 'io', message: 'denied' });
    native.answerOnce('list_folder', [entry('/home/u/a.txt', 'file')]);
    show();
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('The folder could not be read. Try again.');
    expect(status()).toBe('The folder could not be read. Try again.');
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await settle();
    expect(native.named('list_folder')).toHaveLength(2);
    expect(status()).toBe('1 item');
  });

  it('failed roots leave the tree empty and offer no retry', async () => {
    native.rejectOnce('list_roots', { kind: 'io', message: 'no' });
    show();
    await settle();
    expect(screen.queryAllByRole('treeitem')).toHaveLength(0);
    expect(screen.getByRole('alert').textContent).toBe('The folder could not be read. Try again.');
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(native.named('list_folder')).toHaveLength(0);
  });

  it('in folder mode reports the folder shown until a folder is picked; files cannot be picked', async () => {
    native.answerOnce('list_folder', [entry('/home/u/docs', 'folder'), entry('/home/u/a.txt', 'file')]);
    const onChange = vi.fn();
    show({ pick: 'folder', onChange });
    await settle();
    expect(onChange.mock.calls).toEqual([[['/home/u']]]);
    const [docs, file] = within(grid()).getAllByRole('row').slice(1);
    expect(file.getAttribute('aria-disabled')).toBe('true');
    expect(file.hasAttribute('aria-selected')).toBe(false);
    fireEvent.click(docs);
    expect(onChange).toHaveBeenLastCalledWith(['/home/u/docs']);
    fireEvent.click(file);
    expect(onChange.mock.calls).toEqual([[['/home/u']], [['/home/u/docs']], [['/home/u']]]);
  });

  it('the tree moves its one tab stop with the arrows and opens a folder with Enter', async () => {
    native.answerOnce('list_folder', [entry('/home/u/docs', 'folder'), entry('/home/u/music', 'folder')]);
    show();
    await settle();
    const items = () => screen.getAllByRole('treeitem');
    expect(items().map((i) => [i.textContent, i.getAttribute('aria-level'), i.tabIndex])).toEqual([
      ['Home', '1', 0],
      ['docs', '2', -1],
      ['music', '2', -1],
      ['/', '1', -1],
    ]);
    fireEvent.keyDown(items()[0], { key: 'ArrowDown' });
    expect(document.activeElement).toBe(items()[1]);
    fireEvent.keyDown(items()[1], { key: 'ArrowLeft' });
    expect(document.activeElement).toBe(items()[0]);
    fireEvent.keyDown(items()[0], { key: 'End' });
    fireEvent.keyDown(items()[3], { key: 'Enter' });
    await settle();
    expect(native.named('list_folder').map((c) => c.args.path)).toEqual(['/home/u', '/']);
    expect(items()[3].getAttribute('aria-selected')).toBe('true');
    expect(items().map((i) => i.tabIndex)).toEqual([-1, -1, -1, 0]);
  });

  it('starts afresh for a new provider object and keeps its state for the same one', async () => {
    const provider = { ...browseProvider };
    const view = show({ provider });
    await settle();
    view.rerender(
      <StrictMode>
        <FileBrowser provider={provider} label="Choose" />
      </StrictMode>,
    );
    await settle();
    expect(native.named('list_roots')).toHaveLength(1);
    view.rerender(
      <StrictMode>
        <FileBrowser provider={{ ...browseProvider }} label="Choose" />
      </StrictMode>,
    );
    await settle();
    expect(native.named('list_roots')).toHaveLength(2);
    expect(native.named('list_folder').map((c) => c.args.path)).toEqual(['/home/u', '/home/u']);
  });
});
