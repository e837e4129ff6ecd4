// Class groups shared by the components, so that every control meets the same target size and
// every movement honours reduced motion the same way.
import { joinClasses } from './joinClasses';

/** At least 24 pixels, 44 on coarse pointers (the token switches with the pointer). */
export const targetHeight = 'min-h-target';
export const targetWidth = 'min-w-target';
export const targetSize = 'min-h-target min-w-target';
/** 24 × 24 pixels whatever the pointer, for controls inside a larger row. */
export const targetSizeFine = 'min-h-6 min-w-6';

export const motionFill = 'motion-safe:transition-[width] motion-safe:duration-300';
export const motionMenu = 'motion-safe:transition motion-safe:duration-200';
export const motionPulse = 'motion-safe:animate-pulse';
export const motionSpin = 'motion-safe:animate-spin';
export const motionToast = 'motion-safe:transition motion-safe:duration-150';
export const motionTransform = 'motion-safe:transition-transform motion-safe:duration-200 motion-safe:ease-[ease]';
export const motionOpacity = 'motion-safe:transition-opacity motion-safe:duration-200 motion-safe:ease-[ease]';
export const motionColors = 'motion-safe:transition-colors motion-safe:duration-100 motion-safe:ease-[ease]';

/** The keyboard focus ring drawn on a control's visible box (its input is visually hidden). */
export const focusRingBox = 'ring-2 ring-primary ring-offset-1 ring-offset-background';

export type Presentation<Slot extends string> = Partial<Record<Slot, string>>;

/** A component's own class groups, each replaced by the caller's `presentation` slot when given. */
export function slotClasses<Slot extends string>(
  own: Record<Slot, string>,
  presentation: Presentation<Slot> | undefined,
): string {
  return joinClasses(
    (Object.keys(own) as Slot[]).map((slot) => presentation?.[slot] ?? own[slot]),
  );
}
