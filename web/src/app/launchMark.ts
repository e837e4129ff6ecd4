// A window started with files or an archive is served its document with this attribute on the
// root element. The document's built markup was made before anyone chose anything: while the
// attribute stands, the stylesheet hides each part marked as depending on the launch (what
// would say nothing is chosen). The page lifts it once the launch is applied, in the same
// change that shows its inputs, or once it is known that none will come.
export const awaitingLaunch = 'data-awaiting-launch';

// Also then, the page is given to assistive technologies: the built page is hidden from them
// (see firstPageRoot), and from here on what they find acts and stays.
export function launchSettled(): void {
  document.documentElement.removeAttribute(awaitingLaunch);
  document.getElementById('root')?.removeAttribute('aria-hidden');
}
