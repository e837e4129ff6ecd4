// Open the in-app browser on the Encrypt page and report the home folder's rows as the grid
// sorts them by name, as shown.
await go('#protect', 'Encrypt');
await press('Browse files here');
const grid = await until('the file grid', () => visible('[role="grid"]')[0]);
const rows = () =>
  [...grid.querySelectorAll('[role="row"][aria-rowindex]')]
    .filter((row) => Number(row.getAttribute('aria-rowindex')) > 1)
    .sort((a, b) => Number(a.getAttribute('aria-rowindex')) - Number(b.getAttribute('aria-rowindex')))
    .map((row) => text(row.querySelector('[role="gridcell"]')));
out.names = await until('the listed home folder', () => (rows().length >= params.count ? rows() : null));
return JSON.stringify(out);
