// The native choosers, answered by the test's hands: each chooser is announced on the console
// once its button was pressed, and the page's own list shows what the chooser gave.
const step = (name) => console.log(`STEP chooser ${name}`);
const changed = (what, read, before) =>
  until(what, () => {
    const now = read();
    return now.length > 0 && JSON.stringify(now) !== JSON.stringify(before) ? now : null;
  });
// The Extract page (the start-up verb opened it): another folder, from the folder chooser.
await until('the archive', () => listed('Archive')[0]);
(await until('the other-folder choice', () => radio('Another folder'))).click();
await press('Choose folder');
step('into');
out.into = await changed('the chosen destination', () => listed('Extract into'), []);
// The Encrypt page: files from the files chooser, then a folder from the folder chooser.
await go('#protect', 'Encrypt');
await press('Choose files');
step('files');
out.files = await changed('the chosen files', () => listed('Files and folders'), []);
await press('Choose folder');
step('folder');
out.folder = await changed('the chosen folder', () => listed('Files and folders'), out.files);
await settle();
return JSON.stringify(out);
