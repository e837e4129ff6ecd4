// A passphrase input with its label, shown as dots or, when asked, as plain text. Rendered again
// only when its own properties change: the text typed stays in the field (see `typedText`).
import { memo } from 'react';
import { FormField, TextInput } from '../ds';
import type { TypedText } from './typedText';

export interface PassphraseFieldProps {
  id: string;
  label: string;
  text: TypedText;
  shown: boolean;
  error?: string | null;
}

export const PassphraseField = memo(function PassphraseField({
  id, label, text, shown, error = null,
}: PassphraseFieldProps) {
  return (
    <FormField id={id} label={label} error={error ?? undefined}>
      <TextInput
        ref={text.input}
        id={id}
        type={shown ? 'text' : 'password'}
        spellCheck={false}
        hasError={error !== null}
        defaultValue={text.current}
        onChange={text.onChange}
      />
    </FormField>
  );
});
