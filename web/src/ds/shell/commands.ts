// The command palette's commands: gathering them from providers, filtering, grouping and the
// list of recent commands.
import type { ReactNode } from 'react';

export interface Command {
  id: string;
  label: string;
  group?: string;
  icon?: ReactNode;
  description?: string;
  keywords?: readonly string[];
  shortcut?: string;
  onAction: () => void;
}

export interface ProviderItem {
  id: string;
  label: string;
  href?: string;
  onSelect?: () => void;
  icon?: ReactNode;
  description?: string;
  keywords?: readonly string[];
}

export interface CommandProvider {
  id: string;
  group?: string;
  items(signal: AbortSignal): readonly ProviderItem[] | Promise<readonly ProviderItem[]>;
}

export const MAX_RECENT = 5;

/** The shortcut that opens the palette. */
export const PALETTE_KEYS = 'mod+k';

export const paletteTexts = {
  dialog: 'Command palette',
  search: 'Search commands',
  placeholder: 'Type a command or search',
  recent: 'Recent',
  empty: 'No commands match. Try a different word.',
  hint: 'Enter to run · Esc to close',
  pages: 'Pages',
};

export function goTo(href: string, navigate?: (href: string) => void): void {
  if (navigate) navigate(href);
  else window.location.assign(href);
}

// Asks every provider at once; one that fails or answers with something other than a list
// gives nothing.
export async function gatherCommands(
  providers: readonly CommandProvider[],
  signal: AbortSignal,
  navigate?: (href: string) => void,
): Promise<Command[]> {
  const seen = new Set<string>();
  const unique = providers.filter((p) => !seen.has(p.id) && seen.add(p.id));
  const answers = await Promise.allSettled(unique.map(async (p) => p.items(signal)));
  return answers.flatMap((answer, i) => {
    if (answer.status !== 'fulfilled' || !Array.isArray(answer.value)) return [];
    const provider = unique[i];
    const ids = new Set<string>();
    return (answer.value as ProviderItem[]).flatMap((item): Command[] => {
      if (ids.has(item.id)) return [];
      ids.add(item.id);
      return [
        {
          id: `${provider.id}:${item.id}`,
          label: item.label,
          group: provider.group,
          icon: item.icon,
          description: item.description,
          keywords: item.keywords,
          onAction: () => {
            if (item.onSelect) item.onSelect();
            else if (item.href !== undefined) goTo(item.href, navigate);
          },
        },
      ];
    });
  });
}

// Letter case and accents do not count.
export function foldText(text: string): string {
  return text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

export function commandMatches(command: Command, query: string): boolean {
  if (query === '') return true;
  const q = foldText(query);
  return [command.label, command.group ?? '', ...(command.keywords ?? [])].some((text) => foldText(text).includes(q));
}

export interface CommandSection {
  heading: string | undefined;
  key: string;
  commands: Command[];
}

export function paletteSections(commands: readonly Command[], recent: readonly string[], query: string): CommandSection[] {
  const listed = commands.filter((c) => commandMatches(c, query));
  const sections: CommandSection[] = [];
  let rest = listed;
  if (query === '') {
    const recentCommands = recent.flatMap((id) => listed.find((c) => c.id === id) ?? []);
    if (recentCommands.length > 0) {
      sections.push({ heading: paletteTexts.recent, key: 'recent', commands: recentCommands });
      rest = listed.filter((c) => !recentCommands.includes(c));
    }
  }
  const groups = new Map<string | undefined, Command[]>();
  for (const command of rest) {
    const list = groups.get(command.group) ?? [];
    list.push(command);
    groups.set(command.group, list);
  }
  for (const [group, list] of groups) sections.push({ heading: group, key: `group:${group ?? ''}`, commands: list });
  return sections;
}

export function withRecent(recent: readonly string[], id: string): string[] {
  return [id, ...recent.filter((r) => r !== id)].slice(0, MAX_RECENT);
}

// Where the label shows the query: the first occurrence, letter case ignored.
export function highlightRange(label: string, query: string): [number, number] | null {
  if (query === '') return null;
  const at = label.toLowerCase().indexOf(query.toLowerCase());
  return at < 0 ? null : [at, at + query.length];
}
