// Text typed into a field is kept by the field itself, as React's uncontrolled inputs do, not in
// the page's state: a key then costs the engine's own work on that field, and the page renders
// again only when something it shows from the text changes (an empty field, two passphrases that
// differ). Rendering the page at every key, even with the rest of the form memoised, left typing
// seconds behind the keys in the desktop's web view on a busy machine.
import { createRef, useCallback, useRef, useState, type ChangeEvent, type RefObject } from 'react';

export interface TypedText {
  /** The text in the field, or the text last in it while the field is not shown. */
  readonly current: string;
  /** The field's element, while it is shown. */
  readonly input: RefObject<HTMLInputElement | null>;
  /** The field's change handler: each key typed, pasted or deleted. */
  readonly onChange: (event: ChangeEvent<HTMLInputElement>) => void;
  /** Puts a text into the field (a fill from an e-mail, a fresh form), shown or not. */
  set(text: string): void;
}

class FieldText implements TypedText {
  current = '';
  readonly input = createRef<HTMLInputElement>();

  constructor(private readonly changed: RefObject<() => void>) {}

  readonly onChange = (event: ChangeEvent<HTMLInputElement>) => {
    this.current = event.target.value;
    this.changed.current();
  };

  set(text: string) {
    this.current = text;
    const field = this.input.current;
    if (field !== null && field.value !== text) field.value = text;
    this.changed.current();
  }
}

const nothing = () => {};

/**
 * The text of one field. Its `<input>` takes `ref={text.input}`, `defaultValue={text.current}` (so
 * that a field shown again holds what it held) and `onChange={text.onChange}`; `onText` runs after
 * each change.
 */
export function useTypedText(onText: () => void = nothing): TypedText {
  const changed = useRef(onText);
  changed.current = onText;
  const [text] = useState(() => new FieldText(changed));
  return text;
}

/**
 * What the page shows from its typed texts, worked out by `read` at each change (call `update`),
 * and rendered again only when one of its values has changed.
 */
export function useTypedFacts<T extends Record<string, boolean>>(read: () => T): [T, () => void] {
  const [facts, setFacts] = useState(read);
  const reader = useRef(read);
  reader.current = read;
  // The facts last handed to React. Comparing here, not in a state updater, asks React for nothing
  // when they stay the same: even an update that changes nothing renders the page once more.
  const last = useRef(facts);
  const update = useCallback(() => {
    const next = reader.current();
    if (Object.keys(next).every((key) => last.current[key] === next[key])) return;
    last.current = next;
    setFacts(next);
  }, []);
  return [facts, update];
}
