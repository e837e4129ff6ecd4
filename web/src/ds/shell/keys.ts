// Key combinations written as text ("mod+k", "shift+arrowdown"): reading them, matching them
// against key events, and showing them to users.

export interface Combination {
  key: string;
  ctrl: boolean;
  alt: boolean;
  shift: boolean;
  meta: boolean;
  // Whether the text named a modifier among Ctrl, Meta, Alt or "mod".
  commanding: boolean;
}

export function isApplePlatform(): boolean {
  return typeof navigator !== 'undefined' && /Mac|iPhone|iPad|iPod/.test(navigator.platform);
}

export function parseCombination(text: string, apple = isApplePlatform()): Combination {
  const parts = text.toLowerCase().split('+');
  // "+" itself may be the key: "ctrl++" splits into an empty part before it.
  const key = parts.length > 1 && parts[parts.length - 1] === '' ? '+' : parts[parts.length - 1];
  const modifiers = parts.slice(0, key === '+' && parts.length > 1 ? -2 : -1);
  const combination: Combination = { key, ctrl: false, alt: false, shift: false, meta: false, commanding: false };
  for (const modifier of modifiers) {
    if (modifier === 'ctrl') combination.ctrl = true;
    else if (modifier === 'alt') combination.alt = true;
    else if (modifier === 'shift') combination.shift = true;
    else if (modifier === 'meta' || modifier === 'cmd') combination.meta = true;
    else if (modifier === 'mod') {
      if (apple) combination.meta = true;
      else combination.ctrl = true;
    }
  }
  combination.commanding = combination.ctrl || combination.meta || combination.alt;
  return combination;
}

// Shift changes the symbol a key gives ("?" is Shift+/), so it only counts for letters,
// digits and named keys.
function shiftMatters(key: string): boolean {
  return /^[a-z0-9]$/.test(key) || key.length > 1;
}

export function matchesCombination(event: KeyboardEvent, combination: Combination): boolean {
  if (event.key.toLowerCase() !== combination.key) return false;
  if (event.ctrlKey !== combination.ctrl || event.metaKey !== combination.meta) return false;
  if (event.altKey !== combination.alt) return false;
  return !shiftMatters(combination.key) || event.shiftKey === combination.shift;
}

function keyName(key: string): string {
  return key.length === 1 ? key.toUpperCase() : key.charAt(0).toUpperCase() + key.slice(1);
}

export function formatCombination(text: string, apple = isApplePlatform()): string {
  const c = parseCombination(text, apple);
  if (apple) {
    return [c.ctrl && '⌃', c.alt && '⌥', c.shift && '⇧', c.meta && '⌘', keyName(c.key)].filter(Boolean).join('');
  }
  return [c.ctrl && 'Ctrl', c.alt && 'Alt', c.shift && 'Shift', c.meta && 'Win', keyName(c.key)]
    .filter(Boolean)
    .join('+');
}

// The value for aria-keyshortcuts: the text with "mod" named as the platform's key.
export function ariaKeyShortcuts(text: string, apple = isApplePlatform()): string {
  return text
    .split('+')
    .map((part) => (part === 'mod' ? (apple ? 'Meta' : 'Control') : part))
    .join('+');
}

const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'password', 'email', 'url', 'tel', 'number', 'date', 'datetime-local', 'month', 'time', 'week']);

export function isTypingTarget(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  if (target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement) return true;
  return target.isContentEditable || target.closest('[contenteditable=""], [contenteditable="true"]') !== null;
}
