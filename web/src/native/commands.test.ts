import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './bridge';
import { browseProvider, classifyPaths, nativeCommands, toFailure } from './commands';

afterEach(() => setTransport(null));

describe('toFailure', () => {
  it.each([
    ['a Failure', { kind: 'wrongPassphrase', message: 'No.' }, { kind: 'wrongPassphrase', message: 'No.' }],
    ['a Failure with an empty message', { kind: 'cancelled', message: '' }, { kind: 'cancelled', message: '' }],
    ['a text', 'command x not allowed', { kind: 'other', message: '' }],
    ['null', null, { kind: 'other', message: '' }],
    ['undefined', undefined, { kind: 'other', message: '' }],
    ['a number', 3, { kind: 'other', message: '' }],
    ['an object without kind', { message: 'x' }, { kind: 'other', message: '' }],
    ['an object without message', { kind: 'damaged' }, { kind: 'other', message: '' }],
    ['a message that is not text', { kind: 'damaged', message: 5 }, { kind: 'other', message: '' }],
  ])('%s', (_, value, failure) => {
    expect(toFailure(value)).toEqual(failure);
  });

  it('returns a Failure unchanged, not a copy', () => {
    const failure = { kind: 'exists', message: 'Taken.' };
    expect(toFailure(failure)).toBe(failure);
  });
});

describe('nativeCommands', () => {
  const noop = () => {};
  const request = { inputs: ['/a'], format: 'default' as const, passphrase: null };
  const open = { archive: '/a.orxz', passphrase: '', into: null };
  // Each wrapper's command name and argument keys are what the native side reads.
  it.each([
    ['launch', () => nativeCommands.launch(), 'launch', {}],
    ['readEmails', () => nativeCommands.readEmails(['/m.eml']), 'read_emails', { paths: ['/m.eml'] }],
    ['forgetEmails', () => nativeCommands.forgetEmails(), 'forget_emails', {}],
    ['holdPassphrase', () => nativeCommands.holdPassphrase(true), 'hold_passphrase', { unsaved: true }],
    ['inspectArchive', () => nativeCommands.inspectArchive('/a.zip'), 'inspect_archive', { archive: '/a.zip' }],
    ['checkPassphrase', () => nativeCommands.checkPassphrase('pw', 'compatible'), 'check_passphrase', { passphrase: 'pw', format: 'compatible' }],
    ['startProtect', () => nativeCommands.startProtect(request, noop), 'start_protect', { request, onEvent: 'channel' }],
    ['startOpen', () => nativeCommands.startOpen(open, noop), 'start_open', { request: open, onEvent: 'channel' }],
    ['cancelJob', () => nativeCommands.cancelJob(4), 'cancel_job', { job: 4 }],
    ['pickInputs', () => nativeCommands.pickInputs(false), 'pick_inputs', { folder: false }],
    ['pickArchive', () => nativeCommands.pickArchive(), 'pick_archive', {}],
    ['pickFolder', () => nativeCommands.pickFolder(), 'pick_folder', {}],
    ['watchDrops', () => nativeCommands.watchDrops(noop), 'watch_drag_drop', { onEvent: 'channel' }],
    ['listFolder', () => nativeCommands.listFolder('/h'), 'list_folder', { path: '/h' }],
    ['statPath', () => nativeCommands.statPath('/h'), 'stat_path', { path: '/h' }],
    ['listRoots', () => nativeCommands.listRoots(), 'list_roots', {}],
    ['showInFolder', () => nativeCommands.showInFolder('/h/a.orxz'), 'show_in_folder', { path: '/h/a.orxz' }],
    ['composeEmail', () => nativeCommands.composeEmail('S', 'B\nC'), 'compose_email', { subject: 'S', body: 'B\nC' }],
  ])('%s sends %s', async (_, call, command, args) => {
    const sent: { command: string; args: Record<string, unknown> }[] = [];
    setTransport(async (body) => {
      sent.push(JSON.parse(body));
      return '{"ok":true,"value":null}';
    });
    await call();
    expect(sent).toHaveLength(1);
    expect(sent[0].command).toBe(command);
    const received = { ...sent[0].args };
    if ('onEvent' in received) {
      expect(received.onEvent).toEqual({ __channel: expect.any(Number), page: expect.any(String) });
      received.onEvent = 'channel';
    }
    expect(received).toEqual(args);
  });

  it('covers all 18 commands', () => {
    expect(Object.keys(nativeCommands)).toHaveLength(18);
  });

  it("hands a job's channel messages to the wrapper's callback", async () => {
    const events: unknown[] = [];
    let channel: { __channel: number; page: string } | undefined;
    setTransport(async (body) => {
      channel = JSON.parse(body).args.onEvent;
      return '{"ok":true,"value":{"job":1,"output":"/a.orxz","passphrase":null}}';
    });
    await nativeCommands.startProtect({ inputs: ['/a'], format: 'default', passphrase: null }, (e) => events.push(e));
    window.__brevaneChannel!(channel!.__channel, channel!.page, '{"kind":"failed","failure":{"kind":"cancelled","message":"Cancelled."}}');
    expect(events).toEqual([{ kind: 'failed', failure: { kind: 'cancelled', message: 'Cancelled.' } }]);
  });
});

describe('classifyPaths', () => {
  const plan = (emails: string[], files: string[], unlock: string | null, skipped: string[]) => ({
    emails,
    files,
    unlock,
    skipped,
  });
  it.each([
    ['only e-mails', ['/a.eml', '/b/Mail.EML'], plan(['/a.eml', '/b/Mail.EML'], [], null, [])],
    ['an e-mail among files', ['/a.eml', '/doc.txt'], plan([], ['/a.eml', '/doc.txt'], null, [])],
    ['files and archives', ['/x.zip', '/d', '/y.orxz', '/e'], plan([], ['/d', '/e'], null, ['/x.zip', '/y.orxz'])],
    ['two archives', ['/REPORT.ORXZ', '/b.zip'], plan([], [], '/REPORT.ORXZ', ['/b.zip'])],
    ['one archive', ['/a.Zip'], plan([], [], '/a.Zip', [])],
    ['a path that is only the ending', ['.zip'], plan([], [], '.zip', [])],
    ['a name that only contains an ending', ['/notes.orxz.txt'], plan([], ['/notes.orxz.txt'], null, [])],
    ['nothing', [], plan([], [], null, [])],
  ])('%s', (_, paths, expected) => {
    expect(classifyPaths(paths)).toEqual(expected);
  });
});

describe('browseProvider', () => {
  it('leaves out unknown fields and sends the listing commands', async () => {
    const sent: string[] = [];
    const entries = [
      { path: '/h/a', name: 'a', kind: 'file', size: 3, modified: 9, parent: '/h' },
      { path: '/', name: '/', kind: 'folder', size: null, modified: null, parent: null },
    ];
    setTransport(async (body) => {
      sent.push(body);
      const { command } = JSON.parse(body) as { command: string };
      return JSON.stringify({ ok: true, value: command === 'stat_path' ? entries[1] : entries });
    });
    const expected = [entries[0], { path: '/', name: '/', kind: 'folder' }];
    expect(await browseProvider.listChildren('/h')).toEqual(expected);
    expect(await browseProvider.roots()).toEqual(expected);
    expect(await browseProvider.stat('/')).toEqual(expected[1]);
    expect(sent).toEqual([
      '{"command":"list_folder","args":{"path":"/h"}}',
      '{"command":"list_roots","args":{}}',
      '{"command":"stat_path","args":{"path":"/"}}',
    ]);
  });
});
