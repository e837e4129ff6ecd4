// The host of toasts, at the bottom right corner: polite announcements for ordinary toasts,
// alerts for destructive ones. The application raises none, so both stay empty.
import { useSyncExternalStore } from 'react';
import { Button } from '../Button';
import { joinClasses } from '../joinClasses';
import { type Toast, toasts } from './toastStore';

export function Toaster() {
  const list = useSyncExternalStore(toasts.subscribe, toasts.get, toasts.get);
  const region = (destructive: boolean) => list.filter((t) => (t.destructive ?? false) === destructive);
  return (
    <div className="pointer-events-none fixed right-4 bottom-4 z-[110] flex w-[min(24rem,calc(100vw-2rem))] flex-col gap-space-m">
      <div role="status" aria-live="polite" className="flex flex-col gap-space-m">
        {region(false).map((t) => (
          <ToastCard key={t.id} toast={t} />
        ))}
      </div>
      <div role="alert" className="flex flex-col gap-space-m">
        {region(true).map((t) => (
          <ToastCard key={t.id} toast={t} />
        ))}
      </div>
    </div>
  );
}

function ToastCard({ toast }: { toast: Toast }) {
  const hold = (held: boolean) => () => toasts.hold(toast.id, held);
  return (
    <div
      data-exiting={toast.closing || undefined}
      data-motion-preset="overlay"
      className={joinClasses(
        'pointer-events-auto flex items-start gap-space-m rounded-md border bg-popover p-space-l text-sm shadow-elevation-overlay',
        toast.destructive ? 'border-destructive-border' : 'border-border',
      )}
      onPointerEnter={hold(true)}
      onPointerLeave={hold(false)}
      onFocus={hold(true)}
      onBlur={hold(false)}
    >
      <div className="flex min-w-0 flex-1 flex-col gap-space-xs">
        <p className="font-medium">{toast.title}</p>
        {toast.description && <p className="text-muted-foreground">{toast.description}</p>}
      </div>
      {toast.action && (
        <Button
          variant="outline"
          size="sm"
          onClick={() => {
            toasts.close(toast.id);
            toast.action!.onAction();
          }}
        >
          {toast.action.label}
        </Button>
      )}
    </div>
  );
}
