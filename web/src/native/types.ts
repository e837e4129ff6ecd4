// The values that cross the command bridge, as the page sees them.

export type FailureKind =
  | 'wrongPassphrase'
  | 'damaged'
  | 'unsupported'
  | 'exists'
  | 'cancelled'
  | 'wrongFile'
  | 'other';

export interface Failure {
  kind: FailureKind;
  message: string;
}

export type Format = 'default' | 'compatible';

export type Phase = 'checking' | 'working' | 'finishing';

export interface LaunchRequest {
  action: 'protect' | 'open' | null;
  paths: string[];
  classic: boolean;
}

export interface Inspection {
  format: string;
  detail: string;
  needsPassphrase: boolean;
  weakEncryption: boolean;
}

export interface ProtectRequest {
  inputs: string[];
  format: Format;
  passphrase: string | null;
}

export interface OpenRequest {
  archive: string;
  passphrase: string;
  into?: string | null;
  expectedSha256?: string | null;
}

export interface ProtectStarted {
  job: number;
  output: string;
  passphrase: string | null;
}

export interface OpenStarted {
  job: number;
  into: string;
}

export type JobEvent =
  | {
      kind: 'progress';
      bytes: number;
      total: number | null;
      fraction: number | null;
      filesDone: number | null;
      filesTotal: number | null;
      current: string | null;
      phase: Phase;
    }
  | {
      kind: 'done';
      paths: string[];
      bytes: number;
      files: number;
      sha256: string | null;
      archiveBytes: number | null;
    }
  | { kind: 'failed'; failure: Failure };

export type DropEvent = { kind: 'enter' } | { kind: 'leave' } | { kind: 'drop'; paths: string[] };

export interface FileEntry {
  path: string;
  name: string;
  kind: 'folder' | 'file';
  size: number | null;
  modified: number | null;
  parent: string | null;
}

export interface EmailFill {
  archive: string | null;
  passphrase: string | null;
  sha256: string | null;
}
