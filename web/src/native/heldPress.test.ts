// Where a press held from the first paint goes: worked out from the first paint's layout and the
// live page's, without a display (the real window's checks are in tests/desktop/probe).
import { describe, expect, it } from 'vitest';
import {
  aimPress,
  hitIn,
  readFirstPaint,
  readLayout,
  type Box,
  type Drawn,
  type Layout,
  type WindowPress,
} from './heldPress';

type Shape = [key: string, depth: number, box: [number, number, number, number] | null, more?: Partial<Drawn>];

// A layout of `width` × `height` from its elements in document order.
function layout(shapes: Shape[], width = 960, height = 720): Layout {
  const drawn = shapes.map(([key, depth, box, more]): Drawn => ({
    key,
    tags: key,
    name: null,
    boxes: box === null ? [] : [{ x: box[0], y: box[1], width: box[2], height: box[3] }],
    clip: null,
    hittable: true,
    depth,
    target: -1,
    ...more,
  }));
  return { width, height, drawn, byKey: new Map(drawn.map((d, i) => [d.key, i])) };
}

// The Encrypt page in brief: a form holding the inputs' list (one line while built, four rows
// once live), a format radio and the passphrase radio "Type my own", each a label (which takes
// the click) around its words; and a sidebar link that nothing moves.
const radio = (name: string, index: number): Partial<Drawn> => ({ name: `radio|||${name}`, target: index });
function encrypt(listHeight: number): Layout {
  const below = listHeight - 20;
  return layout([
    ['body', 0, [0, 0, 960, 720]],
    ['nav', 1, [0, 0, 240, 720]],
    ['link', 2, [10, 10, 200, 30], { name: 'link|||Extract', target: 2 }],
    ['form', 1, [260, 0, 560, 700]],
    ['list', 2, [260, 40, 560, listHeight], { hittable: listHeight > 20 }],
    ['zip', 2, [260, 120 + below, 300, 24], radio('.zip', 5)],
    ['zip/words', 3, [290, 122 + below, 40, 20], { target: 5 }],
    ['own', 2, [260, 200 + below, 300, 24], radio('Type my own', 7)],
    ['own/words', 3, [290, 202 + below, 90, 20], { target: 7 }],
  ]);
}
const built = encrypt(20);
const live = encrypt(156); // four rows of 34 pixels
// The engine's hit test on the live page, for these checks: the same rule as the first paint's.
const engine = (now: Layout) => (x: number, y: number) => hitIn(now, x, y).index;

describe('a press held from the first paint', () => {
  const press = (x: number, y: number, certain = true, width = 960, height = 720) => ({ x, y, width, height, certain });
  it.each([
    ["on a radio's words, moved down by the list: follows them", built, live, press(300, 210), [0, 136]],
    ["on a radio's words that did not move", built, built, press(300, 210), [0, 0]],
    ['on a link nothing moved', built, live, press(50, 20), [0, 0]],
    ['given while the page may have changed, on what moved: nowhere', built, live, press(300, 210, false), null],
    ['given while the page may have changed, on what stayed: where it was', built, live, press(50, 20, false),
      [0, 0]],
    ['given to a window of another size: nowhere', built, live, press(300, 210, true, 800, 720), null],
    ['on the form between controls where the live page has a control: nowhere', built, live, press(300, 265), null],
    ['on the form where the live page shows the form too', built, live, press(600, 500), [0, 0]],
    ['on the list\'s hidden line: on the form, where the live list stands: nowhere', built, live, press(300, 45),
      null],
    ['outside everything drawn', built, live, press(990, 10), null],
  ] as const)('%s', (_what, was, now, given, shift) => {
    expect(aimPress(was, now, engine(now), given)).toEqual(shift);
  });

  it('goes nowhere when its element is gone, or another stands where it stood', () => {
    const gone = layout(built.drawn.filter((d) => !d.key.startsWith('own')).map((d) => [d.key, d.depth, null]));
    expect(aimPress(built, gone, engine(gone), press(300, 210))).toBeNull();
    const renamed = encrypt(156);
    renamed.drawn[renamed.byKey.get('own')!].name = 'radio|||Generate one';
    expect(aimPress(built, renamed, engine(renamed), press(300, 210))).toBeNull();
    const retagged = encrypt(156);
    retagged.drawn[retagged.byKey.get('own/words')!].tags = 'own/b';
    expect(aimPress(built, retagged, engine(retagged), press(300, 210))).toBeNull();
  });

  it('goes nowhere when something else now takes the click where its element went', () => {
    // A panel over the radio on the live page.
    const covered = layout([
      ...live.drawn.map((d): Shape => [d.key, d.depth, [d.boxes[0].x, d.boxes[0].y, d.boxes[0].width,
        d.boxes[0].height], d]),
      ['panel', 4, [260, 300, 560, 100], { name: 'dialog|||', target: 9 }],
    ]);
    expect(aimPress(built, covered, engine(covered), press(300, 210))).toBeNull();
  });

  it('keeps its place within a line of words that wraps: the same box, wherever it went', () => {
    const words = (y: number) =>
      layout([
        ['body', 0, [0, 0, 960, 720]],
        ['link', 1, null, { name: 'link|||a b', target: 1, boxes: [box(100, y, 300, 20), box(0, y + 20, 50, 20)] }],
      ]);
    expect(aimPress(words(100), words(160), engine(words(160)), press(20, 130))).toEqual([0, 60]);
  });
});

const box = (x: number, y: number, width: number, height: number): Box => ({ x, y, width, height });

describe('what a press hit in a layout', () => {
  it.each([
    ['the deepest element there', 300, 210, 'own/words'],
    ['its parent beside its words', 500, 210, 'own'],
    ['not what is hidden: what is under it', 300, 45, 'form'],
    ['nothing outside', 990, 10, null],
  ] as const)('%s', (_what, x, y, key) => {
    const hit = hitIn(built, x, y);
    expect(hit.index < 0 ? null : built.drawn[hit.index].key).toBe(key);
  });

  it('is the later of two as deep, and nothing a scrolling ancestor hides', () => {
    const overlapping = layout([
      ['body', 0, [0, 0, 960, 720]],
      ['a', 1, [0, 0, 100, 100]],
      ['b', 1, [50, 50, 100, 100], { clip: box(0, 0, 120, 120) }],
    ]);
    const at = (x: number, y: number) => overlapping.drawn[hitIn(overlapping, x, y).index].key;
    expect(at(60, 60)).toBe('b');
    expect(at(10, 10)).toBe('a');
    expect(at(130, 130)).toBe('body');
  });
});

describe('the layout read from the page', () => {
  it('knows elements by the nearest own id and their place below it, and what takes clicks by its name', () => {
    document.body.innerHTML = `
      <div><main id="main-content" tabindex="-1"><form>
        <p style="visibility: hidden">No files chosen yet.</p>
        <label id="_r_1_"><span>Type my own</span><input type="radio"></label>
        <button type="button"><svg><path d="M0 0h1"></path></svg>Choose files</button>
      </form></main></div>`;
    const rects = new Map<Element, Box>();
    for (const [i, el] of [...document.body.querySelectorAll('*')].entries()) rects.set(el, box(0, i * 10, 100, 10));
    const original = Element.prototype.getClientRects;
    Element.prototype.getClientRects = function () {
      const r = rects.get(this);
      return (r ? [{ ...r, top: r.y, left: r.x, right: r.x + r.width, bottom: r.y + r.height }] : []) as never;
    };
    try {
      const { layout: read } = readLayout(document);
      const entry = (key: string) => read.drawn[read.byKey.get(key)!];
      expect([...read.byKey.keys()]).toEqual([
        'body', 'body/0', '#main-content', '#main-content/0', '#main-content/0/0', '#main-content/0/1',
        '#main-content/0/1/0', '#main-content/0/1/1', '#main-content/0/2', '#main-content/0/2/0',
      ]);
      expect(entry('#main-content/0/1/0').tags).toBe('MAIN>FORM>LABEL>SPAN');
      expect(entry('#main-content/0/0').hittable).toBe(false);
      const label = read.byKey.get('#main-content/0/1')!;
      expect(read.drawn[label].name).toBe('|||Type my own');
      expect(entry('#main-content/0/1/0')).toMatchObject({ target: label, name: null });
      // The drawing inside the button is one with it, and the button names itself by its words.
      expect(entry('#main-content/0/2/0')).toMatchObject({ tags: 'MAIN>FORM>BUTTON>svg',
        target: read.byKey.get('#main-content/0/2') });
      expect(entry('#main-content/0/2').name).toBe('||button|Choose files');
      expect(entry('#main-content').name).toBe('|||No files chosen yet. Type my own Choose files');
    } finally {
      Element.prototype.getClientRects = original;
      document.body.replaceChildren();
    }
  });
});

describe('what the window is answered', () => {
  it('in its own pixels, for a page zoomed or not; a press handed nowhere takes focus from where it is', () => {
    document.body.innerHTML = `
      <main id="main-content"><ul></ul>
        <label><span>Type my own</span><input type="radio"></label>
        <input id="open-passphrase" type="password">
      </main>`;
    const [list, label, words, , field] = [...document.querySelectorAll('ul, label, span, input')];
    const rects = new Map<Element, Box>([
      [document.body, box(0, 0, 1024, 768)],
      [document.querySelector('main')!, box(0, 0, 1024, 768)],
      [label, box(100, 100, 300, 24)],
      [words, box(130, 102, 90, 20)],
      [field, box(100, 300, 300, 30)],
    ]);
    const original = Element.prototype.getClientRects;
    Element.prototype.getClientRects = function () {
      const r = rects.get(this);
      return (r ? [{ ...r, top: r.y, left: r.x, right: r.x + r.width, bottom: r.y + r.height }] : []) as never;
    };
    // The engine's hit test, over the boxes given: the last one holding the point.
    Object.defineProperty(document, 'elementFromPoint', {
      configurable: true,
      value: (x: number, y: number) =>
        [...rects].filter(([, r]) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height).pop()?.[0] ??
        null,
    });
    try {
      readFirstPaint(document);
      // Live: four rows above the radio, which moves down by 136 pixels.
      rects.set(list, box(0, 40, 1024, 136));
      rects.set(label, box(100, 236, 300, 24));
      rects.set(words, box(130, 238, 90, 20));
      const ask = (window as unknown as { __brevaneHeldPress: (asked: WindowPress) => [number, number] | null })
        .__brevaneHeldPress;
      const view = { width: innerWidth, height: innerHeight, certain: true };
      expect(ask({ x: 150, y: 110, viewWidth: innerWidth, ...view })).toEqual([0, 136]);
      // A page zoomed twice over: half as many of the window's pixels.
      expect(ask({ x: 75, y: 55, viewWidth: innerWidth / 2, ...view, width: innerWidth / 2, height: innerHeight / 2 }))
        .toEqual([0, 68]);
      (field as HTMLInputElement).focus();
      expect(document.activeElement).toBe(field);
      // On the page's blank, where the live list now stands.
      expect(ask({ x: 500, y: 50, viewWidth: innerWidth, ...view })).toBeNull();
      expect(document.activeElement).toBe(document.body);
    } finally {
      Element.prototype.getClientRects = original;
      delete (document as { elementFromPoint?: unknown }).elementFromPoint;
      document.body.replaceChildren();
    }
  });
});
