// Where a press the window held from the page's first paint is to go, once the page is live.
//
// The window shows the page's built markup before this script has run, and holds the user's
// clicks until the page is live (see live.ts). Taking the markup over applies the launch request:
// the files or the archive the window was started with are listed, and what stands below the
// list moves down, by a line or by many. A press held from the first paint and handed on where it
// was given would land on whatever the live page has there: another radio, another button. So the
// moment this script starts, before it changes anything, the page reads where everything was
// drawn (the first paint's layout, the same on screen until now); and once it is live, the window
// asks it, for each press it held, where that press is to go: onto the element it hit in the first
// paint, wherever that element is now; or nowhere, when that cannot be told for sure (the element
// is gone or has changed, the window's size was another, or another element now takes the click
// there). Nothing else decides where a held press lands.
//
// Which element a press hit in the first paint is worked out from the layout read then, as the
// engine's own hit testing does it for this markup (no element of the first paint overlaps
// another but by nesting): the deepest element drawn and open to the pointer whose box holds the
// point, within what its scrolling ancestors show; the later one where two are equally deep.
// Elements are known again on the live page by where they stand in the markup, counted from the
// nearest ancestor with an id of the page's own (the page is built again for the launch, so they
// are other nodes of the same shape), and the element that takes the click (a button, a label, a
// field) also by its tag path and its name.

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

// One element as drawn.
export interface Drawn {
  // Where it stands: the nearest ancestor's own id, then the index at each level below it.
  key: string;
  // Its tag and those of its ancestors up to that one.
  tags: string;
  // For an element that takes clicks, what names it (role, label, short text); else null.
  name: string | null;
  // Its boxes (several for a line of text that wraps).
  boxes: Box[];
  // The part of the view its scrolling and clipping ancestors show, or null for all of it.
  clip: Box | null;
  // Drawn and open to the pointer.
  hittable: boolean;
  depth: number;
  // The nearest element, itself included, that takes clicks: its index, or -1.
  target: number;
}

export interface Layout {
  // The view's size, in the page's pixels.
  width: number;
  height: number;
  drawn: Drawn[];
  byKey: Map<string, number>;
}

// A held press: where it was given, and the size of the view then, in the page's pixels; whether
// the page surely still showed its first paint then (false: it may already have changed it).
export interface HeldPress {
  x: number;
  y: number;
  width: number;
  height: number;
  certain: boolean;
}

// What takes a click: what a press on it (or on something inside it) acts on or focuses.
const TAKES_CLICKS = [
  'a[href]',
  'button',
  'input',
  'select',
  'textarea',
  'label',
  'summary',
  '[tabindex]',
  '[contenteditable=""]',
  '[contenteditable="true"]',
  ...['button', 'link', 'radio', 'checkbox', 'switch', 'tab', 'menuitem', 'option', 'row', 'gridcell', 'treeitem',
    'slider'].map((role) => `[role="${role}"]`),
].join(', ');

// The page's own ids are words joined by hyphens; ids made by React or react-aria are not, and
// change when the page is built again.
const OWN_ID = /^[a-z][a-z0-9]*(-[a-z0-9]+)*$/;
const isOwnId = (id: string) => OWN_ID.test(id) && !id.startsWith('react-aria');

// Longer texts are those of containers, which name nothing.
const NAME_TEXT_LIMIT = 200;

function nameOf(element: Element): string {
  const text = (element.textContent ?? '').replace(/\s+/g, ' ').trim();
  return [
    element.getAttribute('role') ?? '',
    element.getAttribute('aria-label') ?? '',
    element.getAttribute('type') ?? '',
    text.length <= NAME_TEXT_LIMIT ? text : '',
  ].join('|');
}

const contains = (box: Box, x: number, y: number) =>
  x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;

function intersect(a: Box | null, b: Box): Box {
  if (a === null) return b;
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  return {
    x,
    y,
    width: Math.max(0, Math.min(a.x + a.width, b.x + b.width) - x),
    height: Math.max(0, Math.min(a.y + a.height, b.y + b.height) - y),
  };
}

const boxOf = (rect: DOMRectReadOnly): Box => ({ x: rect.x, y: rect.y, width: rect.width, height: rect.height });

// The layout of `doc` as it is now, and the element of each entry.
export function readLayout(doc: Document): { layout: Layout; elements: Element[] } {
  const view = doc.defaultView;
  const drawn: Drawn[] = [];
  const elements: Element[] = [];
  const byKey = new Map<string, number>();
  const walk = (element: Element, key: string, tags: string, depth: number, clip: Box | null, target: number) => {
    const style = view?.getComputedStyle(element);
    const index = drawn.length;
    const ownTarget = element.matches(TAKES_CLICKS) ? index : target;
    const boxes = [...element.getClientRects()].filter((r) => r.width > 0 || r.height > 0).map(boxOf);
    drawn.push({
      key,
      tags,
      name: ownTarget === index ? nameOf(element) : null,
      boxes,
      clip,
      hittable:
        style === undefined ||
        (style.visibility !== 'hidden' &&
          style.visibility !== 'collapse' &&
          style.pointerEvents !== 'none' &&
          (style.clipPath || 'none') === 'none'),
      depth,
      target: ownTarget,
    });
    elements.push(element);
    byKey.set(key, index);
    // The parts of a drawing are not told apart: a press on any of them is a press on it.
    if (element.namespaceURI === 'http://www.w3.org/2000/svg') return;
    const clips = style !== undefined && (style.overflowX !== 'visible' || style.overflowY !== 'visible');
    const inner = clips ? intersect(clip, boxOf(element.getBoundingClientRect())) : clip;
    [...element.children].forEach((child, at) => {
      const id = child.getAttribute('id');
      if (id !== null && isOwnId(id)) walk(child, `#${id}`, child.tagName, depth + 1, inner, ownTarget);
      else walk(child, `${key}/${at}`, `${tags}>${child.tagName}`, depth + 1, inner, ownTarget);
    });
  };
  if (doc.body) walk(doc.body, 'body', 'BODY', 0, null, -1);
  return {
    layout: { width: view?.innerWidth ?? 0, height: view?.innerHeight ?? 0, drawn, byKey },
    elements,
  };
}

// The element of `layout` that a press at (x, y) hit: the deepest one drawn, open to the pointer
// and shown there; the later one of two as deep. -1 when none. Also the box it was hit in.
export function hitIn(layout: Layout, x: number, y: number): { index: number; box: number } {
  let found = { index: -1, box: -1 };
  let depth = -1;
  layout.drawn.forEach((d, index) => {
    if (!d.hittable || d.depth < depth || (d.clip !== null && !contains(d.clip, x, y))) return;
    const box = d.boxes.findIndex((b) => contains(b, x, y));
    if (box < 0) return;
    found = { index, box };
    depth = d.depth;
  });
  return found;
}

// The element of `now` that stands where `was` stood in the markup, when it is of the same
// kind: the same tags down to it and, for one that takes clicks, the same name.
function counterpart(now: Layout, was: Drawn): number {
  const index = now.byKey.get(was.key);
  if (index === undefined) return -1;
  const is = now.drawn[index];
  return is.tags === was.tags && is.name === was.name ? index : -1;
}

const still = (d: number) => Math.abs(d) < 0.5;

// Where the held `press` is to go on the page laid out as `now`: the shift to hand it on with,
// or null for nowhere. `built`: the first paint's layout; `hitNow`: the index in `now` of the
// element the engine finds at a point (-1 for none).
export function aimPress(
  built: Layout,
  now: Layout,
  hitNow: (x: number, y: number) => number,
  press: HeldPress,
): [number, number] | null {
  // Given to a window of another size, the press was aimed at a layout no one read.
  if (!still(press.width - built.width) || !still(press.height - built.height)) return null;
  const hit = hitIn(built, press.x, press.y);
  if (hit.index < 0) return null;
  const was = built.drawn[hit.index];
  const is = counterpart(now, was);
  if (is < 0) return null;
  const target = was.target < 0 ? -1 : counterpart(now, built.drawn[was.target]);
  if (was.target >= 0 && target < 0) return null;
  const to = now.drawn[is].boxes[hit.box];
  if (to === undefined) return null;
  const from = was.boxes[hit.box];
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  // Given while the page may already have moved it, the press is aimed the same only when it
  // did not move.
  if (!press.certain && !(still(dx) && still(dy))) return null;
  // The click must reach what it hit: the same element where it takes clicks, else the same
  // element itself.
  const lands = hitNow(press.x + dx, press.y + dy);
  if (lands < 0) return null;
  if (target >= 0 ? now.drawn[lands].target !== target : lands !== is) return null;
  return [dx, dy];
}

// What the window asks for each press it held, in its own pixels: `width` and `height` the size
// of the view when the press was given, `viewWidth` its width now.
export interface WindowPress {
  x: number;
  y: number;
  width: number;
  height: number;
  viewWidth: number;
  certain: boolean;
}

// Reads the first paint's layout now, before the script changes anything, and answers the
// window's questions from then on through window.__brevaneHeldPress (not writable): the shift,
// in the window's pixels, to hand a held press on with, or null to hand it nowhere. A press
// handed nowhere acts on nothing, as a click where nothing takes it does: the element that has
// focus loses it, so that the keys typed after it go nowhere rather than into a field the user did
// not aim at.
export function readFirstPaint(doc: Document = document): void {
  const built = readLayout(doc).layout;
  const view = doc.defaultView;
  if (!view || Object.prototype.hasOwnProperty.call(view, '__brevaneHeldPress')) return;
  Object.defineProperty(view, '__brevaneHeldPress', {
    value: (asked: WindowPress): [number, number] | null => {
      const { layout, elements } = readLayout(doc);
      const shift = (() => {
        // The page's pixels for each of the window's: the page may be zoomed (a desktop's font scale).
        const scale = asked.viewWidth > 0 ? layout.width / asked.viewWidth : 0;
        if (!(scale > 0)) return null;
        const indexOf = new Map(elements.map((element, index) => [element, index]));
        const hitNow = (x: number, y: number) => {
          const element = doc.elementFromPoint(x, y);
          return element === null ? -1 : (indexOf.get(element) ?? -1);
        };
        const aim = aimPress(built, layout, hitNow, {
          x: asked.x * scale,
          y: asked.y * scale,
          width: asked.width * scale,
          height: asked.height * scale,
          certain: asked.certain,
        });
        return aim === null ? null : ([aim[0] / scale, aim[1] / scale] as [number, number]);
      })();
      if (shift === null) (doc.activeElement as HTMLElement | null)?.blur?.();
      return shift;
    },
  });
}
