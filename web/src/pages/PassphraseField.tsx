// A passphrase input with its label, shown as dots or, when asked, as plain text. Rendered again
// only when its own properties change, so that typing into one field leaves the others alone.
import { memo, type Ref } from 'react';
import { FormField, TextInput } from '../ds';

export interface PassphraseFieldProps {
  id: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  shown: boolean;
  error?: string | null;
  ref?: Ref<HTMLInputElement>;
}

export const PassphraseField = memo(function PassphraseField({
  id, label, value, onChange, shown, error = null, ref,
}: PassphraseFieldProps) {
  return (
    <FormField id={id} label={label} error={error ?? undefined}>
      <TextInput
        ref={ref}
        id={id}
        type={shown ? 'text' : 'password'}
        spellCheck={false}
        hasError={error !== null}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </FormField>
  );
});
