// The page's side of the command bridge: command calls and message channels.
//
// A call posts {command, args} as JSON text to the native message handler and gets back
// an envelope, {"ok":true,"value":...} or {"ok":false,"error":...}; the error is passed on
// unchanged (a Failure object, or a text from read_emails and from a refused call).
// A channel travels inside the arguments as {"__channel": id, "page": token}; the native
// side delivers its messages by calling window.__brevaneChannel(id, page, text). The token
// is new for every document, so messages meant for an earlier document are dropped.

export type Transport = (body: string) => Promise<unknown>;

export const BRIDGE_MISSING = 'the native bridge is missing';
export const BRIDGE_UNREADABLE = 'the native bridge sent an unreadable answer';

interface MessageHandler {
  postMessage(body: string): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brevane?: MessageHandler } };
    __brevaneChannel?: (id: unknown, page: unknown, text: unknown) => void;
  }
}

let replacement: Transport | null = null;

// Tests and the browser check replace the transport; the page itself never does.
export function setTransport(transport: Transport | null): void {
  replacement = transport;
}

function nativeTransport(): Transport | null {
  const handler = window.webkit?.messageHandlers?.brevane;
  return handler ? (body) => handler.postMessage(body) : null;
}

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

function readEnvelope(reply: unknown): Envelope | null {
  if (typeof reply !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null) return null;
  const envelope = parsed as Record<string, unknown>;
  if (envelope.ok === true && 'value' in envelope) return { ok: true, value: envelope.value };
  if (envelope.ok === false && 'error' in envelope) return { ok: false, error: envelope.error };
  return null;
}

// Sends one command with its one argument object. Resolves with the answer; rejects with
// the native side's rejection value as it came.
export async function invoke<T>(command: string, args: object = {}): Promise<T> {
  const send = replacement ?? nativeTransport();
  if (!send) throw BRIDGE_MISSING;
  const envelope = readEnvelope(await send(JSON.stringify({ command, args })));
  if (!envelope) throw BRIDGE_UNREADABLE;
  if (!envelope.ok) throw envelope.error;
  return envelope.value as T;
}

function newPageToken(): string {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

const pageToken = newPageToken();
const listeners = new Map<number, (message: unknown) => void>();
let lastId = 0;

// A channel from the native side to the page; its messages reach `onMessage` in the order sent.
export class Channel<T> {
  readonly id: number;

  constructor(onMessage: (message: T) => void) {
    lastId += 1;
    this.id = lastId;
    listeners.set(this.id, onMessage as (message: unknown) => void);
  }

  toJSON(): { __channel: number; page: string } {
    return { __channel: this.id, page: pageToken };
  }
}

function deliver(id: unknown, page: unknown, text: unknown): void {
  if (page !== pageToken || typeof id !== 'number' || typeof text !== 'string') return;
  const listener = listeners.get(id);
  if (!listener) return;
  let message: unknown;
  try {
    message = JSON.parse(text);
  } catch {
    return;
  }
  listener(message);
}

// Defined by the page itself, once, and fixed: no later script can take the messages.
Object.defineProperty(window, '__brevaneChannel', {
  value: deliver,
  writable: false,
  configurable: false,
  enumerable: false,
});
