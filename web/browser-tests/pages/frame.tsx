// The application frame around a page with a passphrase field, a text field and the file
// browser over the page's own native-command wrappers (the check puts a stand-in bridge on
// window.webkit before this runs).
import { AppShell } from '../../src/ds/shell/AppShell';
import { FileBrowser } from '../../src/ds/FileBrowser';
import { navIcon } from '../../src/ds/NavGlyph';
import { browseProvider } from '../../src/native/commands';
import { mount } from './mount';

const sections = [
  {
    items: [
      { href: '#protect', label: 'Encrypt', icon: navIcon('create') },
      { href: '#unlock', label: 'Extract', icon: navIcon('documents') },
      { href: '#notices', label: 'Notices', icon: navIcon('licenses') },
    ],
  },
];

function Page() {
  return (
    <AppShell name="Brevane" sections={sections}>
      <div className="mx-auto flex max-w-reading flex-col gap-space-l p-space-l">
        <h1 className="type-h1">Frame</h1>
        <label className="flex flex-col gap-space-s text-sm">
          Passphrase
          <input type="password" className="h-control-md rounded-sm border border-border-control bg-background px-3" />
        </label>
        <label className="flex flex-col gap-space-s text-sm">
          Note
          <input type="text" className="h-control-md rounded-sm border border-border-control bg-background px-3" />
        </label>
        <FileBrowser provider={browseProvider} label="Choose files" multiple height="20rem" />
      </div>
    </AppShell>
  );
}

mount(<Page />);
