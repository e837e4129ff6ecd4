// The page's first focusable element. It moves the focus to the main area without following
// the link, because the location hash chooses the page and must not change.
export const skipLinkText = 'Skip to main content';

export function SkipLink() {
  return (
    <a
      href="#main-content"
      className="sr-only z-50 focus:not-sr-only focus:fixed focus:top-2 focus:left-2 focus:rounded-md focus:bg-background focus:px-4 focus:py-2 focus:text-sm focus:font-medium focus:shadow-elevation-overlay focus:ring-2 focus:ring-primary"
      onClick={(event) => {
        const main = document.getElementById('main-content');
        if (!main) return;
        event.preventDefault();
        main.focus();
        main.scrollIntoView({ block: 'start' });
      }}
    >
      {skipLinkText}
    </a>
  );
}
