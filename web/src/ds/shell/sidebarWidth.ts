// The sidebar's width rules: below the smallest width it collapses; otherwise the width is held
// between the smallest and the largest, which depends on the window.
export const MIN_SIDEBAR_WIDTH = 200;
const MAX_SIDEBAR_WIDTH = 480;
export const RESIZE_STEP = 16;
export const RESIZE_STEP_LARGE = 64;

export interface SidebarSize {
  collapsed: boolean;
  // null: the default width.
  width: number | null;
}

export function largestWidth(windowWidth: number): number {
  return Math.max(MIN_SIDEBAR_WIDTH, Math.min(MAX_SIDEBAR_WIDTH, windowWidth / 2));
}

export function withWidth(size: SidebarSize, width: number, largest: number): SidebarSize {
  if (width < MIN_SIDEBAR_WIDTH) return { ...size, collapsed: true };
  return { collapsed: false, width: Math.min(Math.max(Math.round(width), MIN_SIDEBAR_WIDTH), largest) };
}

// The handle's keys; null when the key is not one of them. `current` is the width shown now.
export function afterHandleKey(
  size: SidebarSize,
  key: string,
  shift: boolean,
  current: number,
  largest: number,
): SidebarSize | null {
  const step = shift ? RESIZE_STEP_LARGE : RESIZE_STEP;
  switch (key) {
    case 'ArrowLeft':
      return size.collapsed ? null : withWidth(size, current - step, largest);
    case 'ArrowRight':
      return size.collapsed ? { ...size, collapsed: false } : withWidth(size, current + step, largest);
    case 'Home':
      return withWidth(size, MIN_SIDEBAR_WIDTH, largest);
    case 'End':
      return withWidth(size, largest, largest);
    default:
      return null;
  }
}
