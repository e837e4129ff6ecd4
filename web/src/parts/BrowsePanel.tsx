// The in-app folder browser with its two buttons, for pages that let the user pick paths here.
import { useEffect, useState } from 'react';
import { Button, focusedElement, focusIsLost } from '../ds';
import { FileBrowser } from '../ds/FileBrowser';
import { browseProvider } from '../native/commands';
import { uiText } from '../text/uiText';

export interface BrowsePanelProps {
  label: string;
  pick: 'file' | 'folder';
  multiple?: boolean;
  onUse: (paths: string[]) => void;
  onClose: () => void;
}

export function BrowsePanel({ label, pick, multiple = false, onUse, onClose }: BrowsePanelProps) {
  const [selection, setSelection] = useState<string[]>([]);
  // Closing the panel takes its buttons away: focus goes back to the control that opened it.
  useEffect(() => {
    const opener = focusedElement();
    return () => {
      if (focusIsLost()) opener?.focus();
    };
  }, []);
  return (
    <div className="flex flex-col gap-space-s">
      <FileBrowser
        provider={browseProvider}
        label={label}
        pick={pick}
        multiple={multiple}
        height="20rem"
        onChange={setSelection}
      />
      <div className="flex flex-wrap gap-space-s">
        <Button
          variant="primary"
          disabled={selection.length === 0}
          onClick={() => {
            onUse(selection);
            onClose();
          }}
        >
          {uiText.browse.use}
        </Button>
        <Button variant="secondary" onClick={onClose}>
          {uiText.browse.close}
        </Button>
      </div>
    </div>
  );
}
