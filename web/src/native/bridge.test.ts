import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_MISSING, BRIDGE_UNREADABLE, Channel, invoke, setTransport } from './bridge';

afterEach(() => {
  setTransport(null);
  delete window.webkit;
});

function answering(reply: unknown) {
  const sent: string[] = [];
  setTransport(async (body) => {
    sent.push(body);
    return reply;
  });
  return sent;
}

describe('invoke', () => {
  it('sends the command with one argument object, empty when none is given', async () => {
    const sent = answering('{"ok":true,"value":null}');
    await invoke('launch');
    await invoke('list_folder', { path: '/home/a b' });
    expect(sent.map((s) => JSON.parse(s))).toEqual([
      { command: 'launch', args: {} },
      { command: 'list_folder', args: { path: '/home/a b' } },
    ]);
  });

  it.each([
    ['an object', '{"ok":true,"value":{"action":null,"paths":[],"classic":false}}', { action: null, paths: [], classic: false }],
    ['null', '{"ok":true,"value":null}', null],
    ['false', '{"ok":true,"value":false}', false],
    ['a text', '{"ok":true,"value":"too short"}', 'too short'],
  ])('resolves with the answer: %s', async (_, reply, value) => {
    answering(reply);
    await expect(invoke('x')).resolves.toEqual(value);
  });

  it.each([
    ['a Failure, unchanged', '{"ok":false,"error":{"kind":"exists","message":"Taken."}}', { kind: 'exists', message: 'Taken.' }],
    ['a text, unchanged', '{"ok":false,"error":"command pick_all not allowed"}', 'command pick_all not allowed'],
  ])('rejects with the rejection value: %s', async (_, reply, error) => {
    answering(reply);
    await expect(invoke('x')).rejects.toEqual(error);
  });

  it.each([
    ['not a text', { ok: true, value: 1 }],
    ['not JSON', '{"ok":tru'],
    ['no ok key', '{"value":1}'],
    ['ok without value', '{"ok":true}'],
    ['a bare value', '42'],
  ])('rejects with a text when the answer is unreadable: %s', async (_, reply) => {
    answering(reply);
    await expect(invoke('x')).rejects.toBe(BRIDGE_UNREADABLE);
  });

  it('rejects with "the native bridge is missing" outside the program', async () => {
    await expect(invoke('launch')).rejects.toBe(BRIDGE_MISSING);
    expect(BRIDGE_MISSING).toBe('the native bridge is missing');
  });

  it("posts to the program's message handler when no other transport is set", async () => {
    const postMessage = vi.fn(async () => '{"ok":true,"value":7}');
    window.webkit = { messageHandlers: { brevane: { postMessage } } };
    await expect(invoke('cancel_job', { job: 3 })).resolves.toBe(7);
    expect(postMessage).toHaveBeenCalledWith('{"command":"cancel_job","args":{"job":3}}');
  });
});

describe('Channel', () => {
  const deliver = (id: unknown, page: unknown, text: unknown) => window.__brevaneChannel!(id, page, text);

  it('gets a new id each time and travels as its id and the page token', () => {
    const a = new Channel(() => {});
    const b = new Channel(() => {});
    expect(b.id).toBeGreaterThan(a.id);
    const wire = JSON.parse(JSON.stringify({ onEvent: a, other: b }));
    expect(Object.keys(wire.onEvent)).toEqual(['__channel', 'page']);
    expect(wire.onEvent.__channel).toBe(a.id);
    expect(wire.onEvent.page).toMatch(/^[0-9a-f]{32}$/);
    expect(wire.other).toEqual({ __channel: b.id, page: wire.onEvent.page });
  });

  it('hands each message to its own callback, in the order sent', () => {
    const seenA: unknown[] = [];
    const seenB: unknown[] = [];
    const a = new Channel((m) => seenA.push(m));
    const b = new Channel((m) => seenB.push(m));
    const page = a.toJSON().page;
    deliver(a.id, page, '{"kind":"enter"}');
    deliver(b.id, page, '{"kind":"progress","bytes":1}');
    deliver(a.id, page, '{"kind":"drop","paths":["/x","/y"]}');
    deliver(a.id, page, '{"kind":"leave"}');
    expect(seenA).toEqual([{ kind: 'enter' }, { kind: 'drop', paths: ['/x', '/y'] }, { kind: 'leave' }]);
    expect(seenB).toEqual([{ kind: 'progress', bytes: 1 }]);
  });

  it.each([
    ['another page token', (id: number) => [id, '0'.repeat(32), '{}']],
    ['no page token', (id: number) => [id, undefined, '{}']],
    ['an unknown channel', (id: number, page: string) => [id + 1000, page, '{}']],
    ['an id given as text', (id: number, page: string) => [String(id), page, '{}']],
    ['a message that is not JSON', (id: number, page: string) => [id, page, '{kind']],
    ['a message that is not text', (id: number, page: string) => [id, page, { kind: 'enter' }]],
  ])('drops a message with %s', (_, args) => {
    const seen: unknown[] = [];
    const c = new Channel((m) => seen.push(m));
    const [id, page, text] = args(c.id, c.toJSON().page);
    expect(() => deliver(id, page, text)).not.toThrow();
    expect(seen).toEqual([]);
  });

  it('keeps the receiver fixed: the page cannot replace it', () => {
    const descriptor = Object.getOwnPropertyDescriptor(window, '__brevaneChannel')!;
    expect(descriptor.writable).toBe(false);
    expect(descriptor.configurable).toBe(false);
    expect(() => {
      (window as { __brevaneChannel?: unknown }).__brevaneChannel = () => {};
    }).toThrow(TypeError);
  });
});
