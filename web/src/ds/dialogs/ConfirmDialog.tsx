// A question before an action: focus starts on Cancel; the action may ask for a typed word or a
// tick first; while it runs the dialog cannot be closed, and if it fails the dialog stays open
// and says so.
import { useId, useRef, useState, type ReactNode } from 'react';
import { Button } from '../Button';
import { Checkbox } from '../Checkbox';
import { statusPaths } from '../glyphs';
import { MessageBar } from '../MessageBar';
import { TextInput } from '../TextInput';
import { Modal } from './Modal';

export type ConfirmDialogProps = {
  open: boolean;
  title: ReactNode;
  children?: ReactNode;
  confirmLabel: ReactNode;
  cancelLabel?: ReactNode;
  destructive?: boolean;
  requireText?: string;
  requireTextLabel?: ReactNode;
  requireAcknowledge?: ReactNode;
  onConfirm: () => unknown;
  onClose: () => void;
  /** Where focus goes on closing when the element that opened the dialog is gone. */
  returnFocus?: () => HTMLElement | null;
};

type Failure = { title: string; next: string; message: string };

// Nothing here can tell one failure from another, so every failure reads the same, with what
// text it carries under Details.
function describeFailure(error: unknown): Failure {
  const message =
    typeof error === 'string'
      ? error
      : error instanceof Error
        ? error.message
        : typeof error === 'object' && error !== null && typeof (error as { message?: unknown }).message === 'string'
          ? (error as { message: string }).message
          : '';
  return {
    title: 'This action did not complete',
    next: 'Try again. If it keeps happening, send a bug report.',
    message,
  };
}

export function ConfirmDialog({
  open, title, children, confirmLabel, cancelLabel = 'Cancel', destructive = false, requireText, requireTextLabel,
  requireAcknowledge, onConfirm, onClose, returnFocus,
}: ConfirmDialogProps) {
  const [busy, setBusy] = useState(false);
  const [typed, setTyped] = useState('');
  const [acknowledged, setAcknowledged] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  // The busy flag as of now, for a close that comes before the next render.
  const confirming = useRef(false);
  const cancel = useRef<HTMLButtonElement>(null);
  const typedId = useId();

  const ready = (requireText === undefined || typed === requireText) && (!requireAcknowledge || acknowledged);

  const close = () => {
    if (confirming.current) return;
    setTyped('');
    setAcknowledged(false);
    setFailure(null);
    onClose();
  };

  const confirm = async () => {
    if (confirming.current || !ready) return;
    confirming.current = true;
    setBusy(true);
    setFailure(null);
    try {
      await onConfirm();
    } catch (error) {
      confirming.current = false;
      setBusy(false);
      setFailure(describeFailure(error));
      return;
    }
    confirming.current = false;
    setBusy(false);
    setTyped('');
    setAcknowledged(false);
    onClose();
  };

  return (
    <Modal
      isOpen={open}
      onClose={close}
      initialFocusRef={cancel}
      returnFocus={returnFocus}
      className="max-w-[28rem]"
      title={
        <>
          {destructive ? (
            <span aria-hidden="true" className="flex size-8 shrink-0 items-center justify-center rounded-full bg-destructive/15 text-destructive">
              <svg viewBox="0 0 24 24" className="size-4" fill="currentColor">
                <path d={statusPaths.warning} />
              </svg>
            </span>
          ) : null}
          {title}
        </>
      }
      footer={
        <>
          <Button ref={cancel} variant="outline" size="sm" disabled={busy} onClick={close}>
            {cancelLabel}
          </Button>
          <Button variant={destructive ? 'destructive' : 'primary'} size="sm" disabled={!ready} isLoading={busy} onClick={confirm}>
            {confirmLabel}
          </Button>
        </>
      }
    >
      <div className="flex flex-col gap-3 text-sm">
        {children}
        {requireText !== undefined ? (
          <div className="flex flex-col gap-1">
            <label htmlFor={typedId} className="text-muted-foreground">
              {requireTextLabel ?? `Type ${requireText} to confirm`}
            </label>
            <TextInput
              id={typedId}
              controlSize="sm"
              spellCheck={false}
              value={typed}
              onChange={(event) => setTyped(event.target.value)}
            />
          </div>
        ) : null}
        {requireAcknowledge ? (
          <Checkbox isSelected={acknowledged} onChange={setAcknowledged}>
            {requireAcknowledge}
          </Checkbox>
        ) : null}
        {failure ? (
          <MessageBar variant="error" title={failure.title}>
            <p>{failure.next}</p>
            {failure.message ? (
              <details className="mt-1">
                <summary className="cursor-pointer">Details</summary>
                <p className="mt-1 break-words">{failure.message}</p>
              </details>
            ) : null}
          </MessageBar>
        ) : null}
      </div>
    </Modal>
  );
}
