// A generated passphrase, shown once, with a copy button that says how the copy went.
import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { Button, TextArea } from '../ds';
import { uiText } from '../text/uiText';

const RESULT_MS = 1500;

// Two rows at least, and as many more as the passphrase needs at the box's width, so that all
// of it is in view without scrolling at any window size: someone may copy it by hand. The box
// never scrolls (its height is its content's), so no scroll bar can narrow it while measuring.
function useFitToContent(value: string) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const area = ref.current;
    if (!area) return;
    const fit = () => {
      area.style.height = 'auto';
      area.style.height = `${area.scrollHeight + area.offsetHeight - area.clientHeight}px`;
    };
    fit();
    if (typeof ResizeObserver === 'undefined') return;
    // Only a new width changes how the text wraps; the box's own new height is no reason to measure.
    // The new height is set in the next frame: set within the observer's call, it would be a size
    // change the observer cannot report in this frame any more, which the page reports as an error.
    let width = area.clientWidth;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      if (area.clientWidth === width) return;
      width = area.clientWidth;
      cancelAnimationFrame(frame);
      frame = requestAnimationFrame(fit);
    });
    observer.observe(area);
    return () => {
      observer.disconnect();
      cancelAnimationFrame(frame);
    };
  }, [value]);
  return ref;
}

export function PassphraseOnce({ value, description }: { value: string; description: string }) {
  const id = useId();
  const [result, setResult] = useState<'copied' | 'failed' | null>(null);
  // Counts the presses of Copy: each result is a new node of its own (see the output below).
  const [presses, setPresses] = useState(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const area = useFitToContent(value);
  useEffect(() => () => clearTimeout(timer.current), []);

  const show = (next: 'copied' | 'failed') => {
    clearTimeout(timer.current);
    setResult(next);
    setPresses((count) => count + 1);
    timer.current = setTimeout(() => setResult(null), RESULT_MS);
  };
  const copy = () => {
    // The clipboard may be missing altogether; that is a failed copy too.
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(value))
      .then(
        () => show('copied'),
        () => show('failed'),
      );
  };
  const resultText =
    result === 'copied' ? uiText.protect.copied : result === 'failed' ? uiText.protect.copyFailed : null;

  return (
    <div className="flex flex-col gap-space-xs">
      <label htmlFor={id} className="text-sm font-medium">
        {uiText.protect.shownOnce}
      </label>
      <div className="flex items-start gap-space-s">
        <TextArea
          ref={area}
          id={id}
          readOnly
          monospace
          rows={2}
          value={value}
          className="resize-none overflow-hidden"
          onFocus={(event) => event.currentTarget.select()}
        />
        <Button variant="secondary" size="sm" aria-label={uiText.protect.copy} onClick={copy}>
          {resultText ?? 'Copy'}
        </Button>
      </div>
      {/* A screen reader hears what is inserted into a live region, not a text changed in place:
          the desktop's web view reports no such change. So each press puts in a new node, one
          that the accessibility tree shows as an object of its own (a plain span is folded into
          its parent's text, and its insertion is not reported either). */}
      <output className="sr-only">{resultText !== null && <span key={presses} role="paragraph">{resultText}</span>}</output>
      <p className="text-sm text-muted-foreground">{description}</p>
    </div>
  );
}
