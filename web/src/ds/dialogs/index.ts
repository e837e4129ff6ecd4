export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { Modal, tabStops, type ModalProps } from './Modal';
export { useEscapeStack } from './useEscapeStack';
export { EXIT_MS, usePresence } from './usePresence';
export { useScrollLock } from './useScrollLock';
