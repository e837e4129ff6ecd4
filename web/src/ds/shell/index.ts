// The application shell: import it from here.
export { AppShell, NARROW_QUERY, type AppShellProps, type NavItem, type NavSection } from './AppShell';
export type { Command, CommandProvider, ProviderItem } from './commands';
export { formatCombination, parseCombination } from './keys';
export { toasts, type ToastInput } from './toastStore';
export { useLocationHash } from './useLocationHash';
export { useShortcut, useShortcutList, type ShortcutOptions } from './useShortcut';
