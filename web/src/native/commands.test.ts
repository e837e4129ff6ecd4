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
  // Each wrapper's command name and argument keys: commands.contract.test.ts, from the list
  // the native side is checked against as well.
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
