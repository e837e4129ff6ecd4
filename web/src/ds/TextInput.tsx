// Text fields. Fields that are not credentials tell password managers and browsers to neither
// fill nor save them.
import type { InputHTMLAttributes, Ref, TextareaHTMLAttributes } from 'react';
import { motionPulse, slotClasses, type Presentation } from './classes';
import { joinClasses } from './joinClasses';

type Exclusion = {
  autoComplete?: string;
  'data-1p-ignore'?: string;
  'data-bwignore'?: string;
  'data-form-type'?: string;
  'data-lpignore'?: string;
};

/** The attributes that keep password managers away, unless the field is a credential. */
export function passwordManagerExclusion(field: { credential?: boolean; type?: string; autoComplete?: string }): Exclusion {
  const credential =
    field.credential === true ||
    field.type === 'password' ||
    (field.autoComplete !== undefined && field.autoComplete !== '' && field.autoComplete !== 'off');
  if (credential) return {};
  return {
    autoComplete: 'off',
    'data-1p-ignore': 'true',
    'data-bwignore': 'true',
    'data-form-type': 'other',
    'data-lpignore': 'true',
  };
}

export type FieldSlot = 'frame' | 'height' | 'padInline' | 'padBlock' | 'text' | 'font';

const FRAME =
  'w-full rounded-sm border bg-surface-sunken text-foreground outline-none placeholder:text-fg-subtle ' +
  'focus:border-primary focus:ring-1 focus:ring-primary disabled:cursor-not-allowed disabled:opacity-50';

function frame(hasError: boolean | undefined) {
  return joinClasses(FRAME, hasError ? 'border-destructive' : 'border-border-control');
}

// A field of fixed height is contained (size, layout, paint): what is typed into it is laid out
// and painted inside it alone. Uncontained, WebKit lays out the page's nested flex columns again
// at every key, which made typing fall seconds behind with its software renderer.
const HEIGHTS = {
  sm: 'h-control-sm contain-strict',
  md: 'h-control-md contain-strict',
  lg: 'h-control-lg contain-strict',
} as const;

export type TextInputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'size'> & {
  ref?: Ref<HTMLInputElement>;
  controlSize?: 'sm' | 'md' | 'lg';
  hasError?: boolean;
  loading?: boolean;
  credential?: boolean;
  presentation?: Presentation<FieldSlot>;
};

export function TextInput({
  controlSize = 'md', hasError, loading, credential, presentation, className, disabled, ...rest
}: TextInputProps) {
  return (
    <input
      {...rest}
      {...passwordManagerExclusion({ credential, type: rest.type, autoComplete: rest.autoComplete })}
      disabled={disabled || loading}
      aria-invalid={hasError ? true : rest['aria-invalid']}
      aria-busy={loading || undefined}
      className={joinClasses(
        slotClasses(
          {
            frame: frame(hasError),
            height: HEIGHTS[controlSize],
            padInline: 'px-3',
            padBlock: '',
            text: controlSize === 'sm' ? 'text-sm' : 'text-base',
            font: '',
          },
          presentation,
        ),
        loading && motionPulse,
        className,
      )}
    />
  );
}

export type TextAreaProps = TextareaHTMLAttributes<HTMLTextAreaElement> & {
  ref?: Ref<HTMLTextAreaElement>;
  hasError?: boolean;
  monospace?: boolean;
  credential?: boolean;
  presentation?: Presentation<FieldSlot>;
};

export function TextArea({ hasError, monospace, credential, presentation, className, ...rest }: TextAreaProps) {
  return (
    <textarea
      {...rest}
      {...passwordManagerExclusion({ credential, autoComplete: rest.autoComplete })}
      aria-invalid={hasError ? true : rest['aria-invalid']}
      className={joinClasses(
        slotClasses(
          {
            frame: frame(hasError),
            height: '',
            padInline: 'px-3',
            padBlock: 'py-2',
            text: 'text-base',
            font: monospace ? 'font-mono' : '',
          },
          presentation,
        ),
        className,
      )}
    />
  );
}
