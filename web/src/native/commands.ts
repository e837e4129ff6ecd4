// One wrapper for each of the 18 native commands, and the one conversion of a rejection
// into a Failure. Each wrapper returns the bridge's promise unchanged.
import { Channel, invoke } from './bridge';
import type {
  DropEvent,
  EmailFill,
  Failure,
  FileEntry,
  Format,
  Inspection,
  JobEvent,
  LaunchRequest,
  OpenRequest,
  OpenStarted,
  ProtectRequest,
  ProtectStarted,
} from './types';

export const nativeCommands = {
  launch: () => invoke<LaunchRequest>('launch'),
  readEmails: (paths: string[]) => invoke<EmailFill>('read_emails', { paths }),
  forgetEmails: () => invoke<null>('forget_emails'),
  holdPassphrase: (unsaved: boolean) => invoke<null>('hold_passphrase', { unsaved }),
  inspectArchive: (archive: string) => invoke<Inspection>('inspect_archive', { archive }),
  checkPassphrase: (passphrase: string, format: Format) =>
    invoke<string | null>('check_passphrase', { passphrase, format }),
  startProtect: (request: ProtectRequest, onEvent: (event: JobEvent) => void) =>
    invoke<ProtectStarted>('start_protect', { request, onEvent: new Channel(onEvent) }),
  startOpen: (request: OpenRequest, onEvent: (event: JobEvent) => void) =>
    invoke<OpenStarted>('start_open', { request, onEvent: new Channel(onEvent) }),
  cancelJob: (job: number) => invoke<boolean>('cancel_job', { job }),
  pickInputs: (folder: boolean) => invoke<string[] | null>('pick_inputs', { folder }),
  pickArchive: () => invoke<string | null>('pick_archive'),
  pickFolder: () => invoke<string | null>('pick_folder'),
  watchDrops: (onEvent: (event: DropEvent) => void) =>
    invoke<null>('watch_drag_drop', { onEvent: new Channel(onEvent) }),
  listFolder: (path: string) => invoke<FileEntry[]>('list_folder', { path }),
  statPath: (path: string) => invoke<FileEntry>('stat_path', { path }),
  listRoots: () => invoke<FileEntry[]>('list_roots'),
  showInFolder: (path: string) => invoke<null>('show_in_folder', { path }),
  composeEmail: (subject: string, body: string) => invoke<null>('compose_email', { subject, body }),
} as const;

// Any rejection as a Failure: a value shaped like one is kept, anything else is "other"
// with no text of its own.
export function toFailure(value: unknown): Failure {
  if (
    typeof value === 'object' &&
    value !== null &&
    'kind' in value &&
    'message' in value &&
    typeof (value as { message: unknown }).message === 'string'
  ) {
    return value as Failure;
  }
  return { kind: 'other', message: '' };
}

// What a drop of paths means: e-mails to read, files to encrypt, or one archive to extract.
export interface DropPlan {
  emails: string[];
  files: string[];
  unlock: string | null;
  skipped: string[];
}

const isEmail = (path: string) => path.toLowerCase().endsWith('.eml');
const isArchive = (path: string) => /\.(orxz|zip)$/i.test(path);

export function classifyPaths(paths: string[]): DropPlan {
  if (paths.length > 0 && paths.every(isEmail)) {
    return { emails: [...paths], files: [], unlock: null, skipped: [] };
  }
  const archives = paths.filter(isArchive);
  if (archives.length < paths.length) {
    return { emails: [], files: paths.filter((p) => !isArchive(p)), unlock: null, skipped: archives };
  }
  return { emails: [], files: [], unlock: archives[0] ?? null, skipped: archives.slice(1) };
}

// A folder-browser entry: the native entry with its unknown fields left out.
export interface BrowseEntry {
  path: string;
  name: string;
  kind: 'folder' | 'file';
  size?: number;
  modified?: number;
  parent?: string;
}

// Field by field rather than by spreading: a folder of tens of thousands of entries passes
// through here at once.
function toBrowseEntry(entry: FileEntry): BrowseEntry {
  const result: BrowseEntry = { path: entry.path, name: entry.name, kind: entry.kind };
  if (entry.size !== null) result.size = entry.size;
  if (entry.modified !== null) result.modified = entry.modified;
  if (entry.parent !== null) result.parent = entry.parent;
  return result;
}

// How the in-app folder browser reaches the native side.
export const browseProvider = {
  listChildren: (path: string) => nativeCommands.listFolder(path).then((list) => list.map(toBrowseEntry)),
  roots: () => nativeCommands.listRoots().then((list) => list.map(toBrowseEntry)),
  stat: (path: string) => nativeCommands.statPath(path).then(toBrowseEntry),
};
