// The dialogs over a page long enough to scroll, for focus, motion and accessibility checks.
import { useState } from 'react';
import { Button, ConfirmDialog, Modal, PageHeader, PageLayout, RadioGroup, TextInput } from '../../src/ds';
import { mount } from './mount';

function Dialogs() {
  const [modal, setModal] = useState(false);
  const [confirm, setConfirm] = useState(false);
  const [mode, setMode] = useState('generated');
  const [confirmed, setConfirmed] = useState(0);
  return (
    <PageLayout width="reading">
      <PageHeader title="Dialogs" description={`Confirmed ${confirmed} times`} />
      <div className="flex gap-space-m">
        <Button onClick={() => setModal(true)}>Open dialog</Button>
        <Button variant="destructive" onClick={() => setConfirm(true)}>
          Delete
        </Button>
      </div>
      {Array.from({ length: 40 }, (_, i) => (
        <p key={i} className="text-sm text-muted-foreground">
          Filler line {i + 1} so that the page can scroll.
        </p>
      ))}
      <Modal
        isOpen={modal}
        onClose={() => setModal(false)}
        title="Passphrase"
        footer={
          <>
            <Button variant="outline" size="sm" onClick={() => setModal(false)}>
              Cancel
            </Button>
            <Button size="sm" onClick={() => setModal(false)}>
              Use it
            </Button>
          </>
        }
      >
        <div className="flex flex-col gap-space-l">
          <RadioGroup
            label="Passphrase"
            value={mode}
            onChange={setMode}
            options={[
              { id: 'generated', label: 'Generate one' },
              { id: 'typed', label: 'Type my own' },
            ]}
          />
          <TextInput aria-label="Own passphrase" type="password" />
        </div>
      </Modal>
      <ConfirmDialog
        open={confirm}
        title="Delete the saved passphrase?"
        confirmLabel="Delete"
        destructive
        requireText="delete"
        requireAcknowledge="I have written it down"
        // Busy until the check says the action is done.
        onConfirm={() =>
          new Promise<void>((done) => window.addEventListener('finish-confirm', () => done(), { once: true })).then(() =>
            setConfirmed((n) => n + 1),
          )
        }
        onClose={() => setConfirm(false)}
      >
        <p>It cannot be shown again.</p>
      </ConfirmDialog>
    </PageLayout>
  );
}

mount(<Dialogs />);
