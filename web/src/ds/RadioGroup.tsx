// A group of radios on react-aria's radio group: arrow keys move the selection and Tab enters the
// group at the selected radio. Each option's description sits outside its radio and is linked by
// id, so that it describes that radio alone.
import { memo, useId, type ReactNode } from 'react';
import {
  FieldError,
  Label,
  Radio,
  RadioGroup as AriaRadioGroup,
  Text,
  type RadioGroupProps as AriaRadioGroupProps,
} from 'react-aria-components';
import { focusRingBox, targetSize } from './classes';
import { fieldLabelClasses, RequiredMark } from './FormField';
import { joinClasses } from './joinClasses';

export type RadioOption = {
  id: string;
  label: ReactNode;
  description?: ReactNode;
  icon?: ReactNode;
  preview?: ReactNode;
  isDisabled?: boolean;
};

export type RadioGroupProps = Omit<AriaRadioGroupProps, 'children' | 'className'> & {
  label: ReactNode;
  options: readonly RadioOption[];
  description?: ReactNode;
  errorMessage?: ReactNode;
  inline?: boolean;
  className?: string;
};

function OptionRadio({ option }: { option: RadioOption }) {
  const descriptionId = useId();
  return (
    <div className="flex flex-col">
      <Radio
        value={option.id}
        isDisabled={option.isDisabled}
        aria-describedby={option.description ? descriptionId : undefined}
        className={({ isDisabled }) =>
          joinClasses('group flex cursor-pointer items-center gap-2 text-sm', isDisabled && 'cursor-not-allowed opacity-50')
        }
      >
        {({ isSelected, isFocusVisible }) => (
          <>
            <span aria-hidden="true" className={joinClasses('flex size-6 shrink-0 items-center justify-center', targetSize)}>
              <span
                data-circle=""
                className={joinClasses(
                  'flex size-4 items-center justify-center rounded-full border border-border-control bg-background',
                  isSelected && 'border-primary bg-primary',
                  isFocusVisible && focusRingBox,
                )}
              >
                {isSelected ? <span className="size-1.5 rounded-full bg-background" /> : null}
              </span>
            </span>
            {option.icon ? (
              <span aria-hidden="true" className="text-muted-foreground">
                {option.icon}
              </span>
            ) : null}
            <span className="flex flex-col">
              <span>{option.label}</span>
              {option.preview ? (
                <span aria-hidden="true" className="text-xs text-muted-foreground">
                  {option.preview}
                </span>
              ) : null}
            </span>
          </>
        )}
      </Radio>
      {option.description ? (
        <p id={descriptionId} className="ps-space-xl text-xs text-muted-foreground">
          {option.description}
        </p>
      ) : null}
    </div>
  );
}

// Rendered again only when its own properties change (give it options and a change handler that
// stay the same): a form that re-renders at each key typed into one of its fields leaves the
// group, and its input elements, alone.
export const RadioGroup = memo(function RadioGroup({
  label, options, description, errorMessage, inline, className, isInvalid, isRequired, ...rest
}: RadioGroupProps) {
  return (
    <AriaRadioGroup
      {...rest}
      isRequired={isRequired}
      isInvalid={isInvalid || Boolean(errorMessage)}
      className={joinClasses('flex flex-col gap-2', className)}
    >
      <Label className={fieldLabelClasses}>
        {label}
        {isRequired ? <RequiredMark /> : null}
      </Label>
      <div className={inline ? 'flex flex-row flex-wrap gap-x-6 gap-y-2' : 'flex flex-col gap-2'}>
        {options.map((option) => (
          <OptionRadio key={option.id} option={option} />
        ))}
      </div>
      {description ? (
        <Text slot="description" className="text-xs text-muted-foreground">
          {description}
        </Text>
      ) : null}
      {errorMessage ? <FieldError className="text-sm text-destructive">{errorMessage}</FieldError> : null}
    </AriaRadioGroup>
  );
});
