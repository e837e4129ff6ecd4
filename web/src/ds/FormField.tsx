// A labelled control with its hint and error, wired so that assistive technology reads the hint
// and then the error with the control, and reads the error out as soon as it appears.
import { cloneElement, isValidElement, type HTMLAttributes, type ReactElement, type ReactNode } from 'react';
import { targetHeight } from './classes';
import { joinClasses } from './joinClasses';

export type FormFieldProps = Omit<HTMLAttributes<HTMLDivElement>, 'children'> & {
  id: string;
  label: ReactNode;
  hint?: ReactNode;
  error?: ReactNode;
  required?: boolean;
  hideLabel?: boolean;
  announce?: boolean;
  children: ReactElement<Record<string, unknown>>;
};

/** The label of a field or group: small, medium weight, at least the target height. */
export const fieldLabelClasses = joinClasses('flex items-center text-sm font-medium', targetHeight);

export function RequiredMark() {
  return (
    <>
      {' '}
      <span aria-hidden="true" className="ms-1 text-destructive">
        *
      </span>
    </>
  );
}

function present(node: ReactNode): boolean {
  return node !== undefined && node !== null && node !== false && node !== '';
}

export function FormField({
  id, label, hint, error, required, hideLabel, announce = true, className, children, ...rest
}: FormFieldProps) {
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const hasHint = present(hint);
  const hasError = present(error);

  let control: ReactNode = children;
  if (isValidElement(children)) {
    const extra: Record<string, unknown> = {};
    if (children.props.id === undefined) extra.id = id;
    if (hasHint || hasError || required) {
      const own = String(children.props['aria-describedby'] ?? '').split(/\s+/).filter(Boolean);
      const ids = [...own, hasHint ? hintId : '', hasError ? errorId : ''].filter(Boolean);
      const unique = [...new Set(ids)];
      if (unique.length > 0) extra['aria-describedby'] = unique.join(' ');
      if (required) extra['aria-required'] = true;
    }
    control = cloneElement(children, extra);
  }

  return (
    <div className={joinClasses('flex flex-col gap-space-small', className)} {...rest}>
      <label htmlFor={id} className={joinClasses(fieldLabelClasses, hideLabel && 'sr-only')}>
        {label}
        {required ? <RequiredMark /> : null}
      </label>
      {control}
      {hasHint ? (
        <p id={hintId} className="text-sm text-muted-foreground">
          {hint}
        </p>
      ) : null}
      {hasError ? (
        <p id={errorId} role={announce ? 'alert' : undefined} className="text-sm text-destructive">
          {error}
        </p>
      ) : null}
    </div>
  );
}
