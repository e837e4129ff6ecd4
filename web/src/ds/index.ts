// The design system: import components from here.
export { Button, buttonClasses, type ButtonProps, type ButtonSize, type ButtonVariant } from './Button';
export { Checkbox, type CheckboxProps } from './Checkbox';
export * from './classes';
export { FormField, type FormFieldProps } from './FormField';
export { formatSize } from './formatSize';
export { CloseGlyph, LeavesSiteIcon, Stroked, closePath, statusPaths, tickPath } from './glyphs';
export { Heading, type HeadingProps } from './Heading';
export { joinClasses, type ClassValue } from './joinClasses';
export { LiveRegion, type LiveRegionProps } from './LiveRegion';
export { MessageBar, type MessageBarProps, type MessageBarVariant } from './MessageBar';
export { MissingNavGlyph, NavGlyph, navIcon, navPurposes, type NavKind, type NavPurpose } from './NavGlyph';
export { PageHeader, type PageHeaderProps } from './PageHeader';
export { PageLayout, type PageLayoutProps } from './PageLayout';
export { ProgressBar, type ProgressBarProps } from './ProgressBar';
export { RadioGroup, type RadioGroupProps, type RadioOption } from './RadioGroup';
export { Placeholder, Spinner, type SpinnerProps } from './Spinner';
export { StatusGlyph, type StatusGlyphProps, type StatusKind } from './StatusGlyph';
export { passwordManagerExclusion, TextArea, TextInput, type TextAreaProps, type TextInputProps } from './TextInput';
