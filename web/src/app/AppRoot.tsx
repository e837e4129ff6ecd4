// The top of the page: the shell with its navigation, the drop zone, the warning bar and the
// pages, routed by the location hash.
import { useRef } from 'react';
import { MessageBar, navIcon, useFocusOnArrival } from '../ds';
import { AppShell } from '../ds/shell/AppShell';
import { useLocationHash } from '../ds/shell/useLocationHash';
import { NoticesPage } from '../pages/NoticesPage';
import { ProtectPage } from '../pages/ProtectPage';
import { UnlockPage } from '../pages/UnlockPage';
import { uiText } from '../text/uiText';
import { productName } from './productName';
import { useDeliveries } from './useDeliveries';

const navigation = [
  {
    items: [
      { label: uiText.nav.protect, href: '#protect', icon: navIcon('create', 'task') },
      { label: uiText.nav.unlock, href: '#unlock', icon: navIcon('documents', 'list') },
      { label: uiText.nav.notices, href: '#notices', icon: navIcon('licenses', 'list') },
    ],
  },
];

// The page a location hash selects: Encrypt unless it names another.
export function routeOf(hash: string): '#protect' | '#unlock' | '#notices' {
  return hash === '#unlock' || hash === '#notices' ? hash : '#protect';
}

export function AppRoot() {
  const route = routeOf(useLocationHash());
  const { launch, dropping, files, archive, warning, fill, forgetEmails } = useDeliveries();

  // Both working pages are created afresh once the launch answer names an action.
  const pagesKey = launch?.action ?? 'none';
  // Focus follows a change of page to the new page's title, unless the page has placed it itself.
  const pages = useRef<HTMLDivElement>(null);
  useFocusOnArrival(route, pages, 'h1');

  return (
    <AppShell name={productName} sections={navigation}>
      <div
        ref={pages}
        data-dropping={dropping ? 'true' : 'false'}
        className="flex min-h-full flex-col rounded-md data-[dropping=true]:outline-2 data-[dropping=true]:-outline-offset-2 data-[dropping=true]:outline-dashed data-[dropping=true]:outline-primary"
      >
        {dropping && <output className="text-center font-medium text-primary">{uiText.drop.zone}</output>}
        {warning !== null && <MessageBar variant="warning" title={warning} />}
        <div hidden={route !== '#protect'}>
          <ProtectPage
            key={pagesKey}
            initialInputs={launch?.action === 'protect' ? launch.paths : []}
            initialFormat={launch?.classic ? 'compatible' : 'default'}
            incoming={files}
          />
        </div>
        <div hidden={route !== '#unlock'}>
          <UnlockPage
            key={pagesKey}
            initialArchive={launch?.action === 'open' ? (launch.paths[0] ?? null) : null}
            incoming={archive}
            email={fill}
            onDoneWithEmail={forgetEmails}
          />
        </div>
        {route === '#notices' && <NoticesPage />}
      </div>
    </AppShell>
  );
}
