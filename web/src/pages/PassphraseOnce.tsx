// A generated passphrase, shown once, with a copy button that says how the copy went.
import { useEffect, useId, useRef, useState } from 'react';
import { Button, TextArea } from '../ds';
import { uiText } from '../text/uiText';

const RESULT_MS = 1500;

export function PassphraseOnce({ value, description }: { value: string; description: string }) {
  const id = useId();
  const [result, setResult] = useState<'copied' | 'failed' | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const show = (next: 'copied' | 'failed') => {
    clearTimeout(timer.current);
    setResult(next);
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
          id={id}
          readOnly
          monospace
          rows={2}
          value={value}
          className="resize-none"
          onFocus={(event) => event.currentTarget.select()}
        />
        <Button variant="secondary" size="sm" aria-label={uiText.protect.copy} onClick={copy}>
          {resultText ?? 'Copy'}
        </Button>
      </div>
      <output className="sr-only">{resultText ?? ''}</output>
      <p className="text-sm text-muted-foreground">{description}</p>
    </div>
  );
}
