export { ConfirmDialog, type ConfirmDialogProps } from './ConfirmDialog';
export { Modal, type ModalProps } from './Modal';
export { useEscapeStack } from './useEscapeStack';
export { EXIT_MS, usePresence } from './usePresence';
export { useScrollLock } from './useScrollLock';
