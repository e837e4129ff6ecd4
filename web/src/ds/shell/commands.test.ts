import { describe, expect, it, vi } from 'vitest';
import {
  type Command,
  type CommandProvider,
  commandMatches,
  gatherCommands,
  highlightRange,
  paletteSections,
  withRecent,
} from './commands';

const command = (id: string, label: string, group?: string, keywords?: string[]): Command => ({
  id,
  label,
  group,
  keywords,
  onAction: () => {},
});

describe('palette filtering and grouping', () => {
  const commands = [
    command('p:#protect', 'Encrypt', 'Pages'),
    command('p:#unlock', 'Extract', 'Pages'),
    command('t:theme', 'Dark théme', 'Look', ['colours']),
    command('p:#notices', 'Notices', 'Pages'),
    command('x:loose', 'Loose end'),
  ];
  const layout = (sections: ReturnType<typeof paletteSections>) =>
    sections.map((s) => [s.heading ?? null, s.commands.map((c) => c.label)]);

  it.each([
    ['an empty query lists all, groups in first-seen order', '', [], [['Pages', ['Encrypt', 'Extract', 'Notices']], ['Look', ['Dark théme']], [null, ['Loose end']]]],
    ['the label contains the query, whatever the letter case', 'EX', [], [['Pages', ['Extract']]]],
    ['accents do not count', 'theme', [], [['Look', ['Dark théme']]]],
    ['a keyword matches', 'colour', [], [['Look', ['Dark théme']]]],
    ['the group matches', 'pag', [], [['Pages', ['Encrypt', 'Extract', 'Notices']]]],
    ['recent commands come first and are not repeated', '', ['p:#notices', 'gone', 'x:loose'], [['Recent', ['Notices', 'Loose end']], ['Pages', ['Encrypt', 'Extract']], ['Look', ['Dark théme']]]],
    ['a query hides the recent group', 'not', ['p:#notices'], [['Pages', ['Notices']]]],
    ['nothing matches', 'zzz', [], []],
  ])('%s', (_, query, recent, expected) => {
    expect(layout(paletteSections(commands, recent, query))).toEqual(expected);
  });

  it('a command with no text matching the query is not listed', () => {
    expect(commandMatches(command('a', 'Encrypt', 'Pages'), 'unlock')).toBe(false);
  });

  it('keeps the five latest recent commands, the newest first, each once', () => {
    let recent: string[] = [];
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f', 'c']) recent = withRecent(recent, id);
    expect(recent).toEqual(['c', 'f', 'e', 'd', 'b']);
  });

  it.each([
    ['Extract', 'x', [1, 2]],
    ['Extract', 'T', [2, 3]],
    ['Extract', '', null],
    ['Extract', 'q', null],
  ] as const)('highlights %s for %s at %o', (label, query, range) => {
    expect(highlightRange(label, query)).toEqual(range);
  });
});

describe('gathering commands', () => {
  it('takes each provider once, drops failed ones and repeated items, and names commands by provider', async () => {
    const onSelect = vi.fn();
    const navigate = vi.fn();
    const providers: CommandProvider[] = [
      { id: 'pages', group: 'Pages', items: () => [{ id: '#a', label: 'A', href: '#a' }, { id: '#a', label: 'A again', href: '#x' }] },
      { id: 'pages', group: 'Other', items: () => [{ id: 'z', label: 'Z' }] },
      { id: 'broken', items: () => Promise.reject(new Error('no')) },
      { id: 'odd', items: () => 'not a list' as never },
      { id: 'acts', group: 'Do', items: async () => [{ id: 'run', label: 'Run', onSelect, href: '#never' }] },
    ];
    const commands = await gatherCommands(providers, new AbortController().signal, navigate);
    expect(commands.map((c) => [c.id, c.label, c.group])).toEqual([
      ['pages:#a', 'A', 'Pages'],
      ['acts:run', 'Run', 'Do'],
    ]);
    commands[0].onAction();
    expect(navigate).toHaveBeenCalledWith('#a');
    commands[1].onAction();
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(navigate).toHaveBeenCalledTimes(1);
  });
});
