// The page's wrappers against the bridge's one list (commands.contract.json), which the
// native side's readers are checked against too: each wrapper sends its listed command
// with exactly the listed argument keys, and the request types hold the listed fields.
import { afterEach, describe, expect, it } from 'vitest';
import { setTransport } from './bridge';
import { nativeCommands } from './commands';
import contract from './commands.contract.json';
import type { OpenRequest, ProtectRequest } from './types';

afterEach(() => setTransport(null));

interface Listed {
  wrapper: string;
  args: Record<string, unknown>;
}
const commands = contract.commands as Record<string, Listed>;
const requests = contract.requests as Record<string, { required: object; optional: object }>;

const CHANNEL = '$channel';

// A listed value as the wrapper takes it: a request in full, or the value itself.
function sample(value: unknown): unknown {
  if (typeof value === 'string' && value !== CHANNEL && value.startsWith('$')) {
    const request = requests[value.slice(1)];
    return { ...request.required, ...request.optional };
  }
  return value;
}

// The request types hold exactly the listed fields, and the page always sends the required
// ones (checked when the page is type-checked, which the build does).
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
type RequiredKeys<T> = { [K in keyof T]-?: object extends Pick<T, K> ? never : K }[keyof T];
type Fields<R extends { required: object; optional: object }> = keyof R['required'] | keyof R['optional'];
const typesHoldTheListedFields: [
  Same<keyof ProtectRequest, Fields<typeof contract.requests.ProtectRequest>>,
  Same<keyof OpenRequest, Fields<typeof contract.requests.OpenRequest>>,
  [keyof typeof contract.requests.ProtectRequest.required] extends [RequiredKeys<ProtectRequest>] ? true : false,
  [keyof typeof contract.requests.OpenRequest.required] extends [RequiredKeys<OpenRequest>] ? true : false,
] = [true, true, true, true];

describe('the command wrappers against the bridge list', () => {
  it('has one wrapper for each listed command and no other', () => {
    const wrappers = Object.values(commands).map((c) => c.wrapper);
    expect(Object.keys(nativeCommands).sort()).toEqual([...wrappers].sort());
    expect(new Set(wrappers).size).toBe(wrappers.length);
    expect(typesHoldTheListedFields).toEqual([true, true, true, true]);
  });

  // A wrapper takes the argument values in their listed order; a channel's is a callback.
  it.each(Object.entries(commands))('%s is sent with exactly its listed keys', async (command, { wrapper, args }) => {
    const sent: { command: string; args: Record<string, unknown> }[] = [];
    setTransport(async (body) => {
      sent.push(JSON.parse(body));
      return '{"ok":true,"value":null}';
    });
    const params = Object.values(args).map((value) => (value === CHANNEL ? () => {} : sample(value)));
    const send = nativeCommands[wrapper as keyof typeof nativeCommands] as (...p: unknown[]) => Promise<unknown>;
    await send(...params);

    const expected = Object.fromEntries(
      Object.entries(args).map(([key, value]) => [
        key,
        value === CHANNEL ? { __channel: expect.any(Number), page: expect.any(String) } : sample(value),
      ]),
    );
    expect(sent).toEqual([{ command, args: expected }]);
  });
});
