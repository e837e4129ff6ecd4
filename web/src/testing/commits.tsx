// How often React commits a tree while a test acts. Each commit is a render of components and a
// pass over the document: work that a key typed into a field should not cost the page around it.
import { Profiler, type ReactNode } from 'react';
import { settle } from './fakeNative';

let commits = 0;
const count = () => {
  commits += 1;
};

/** The tree whose commits `commitsDuring` counts. */
export function Counted({ children }: { children: ReactNode }) {
  return (
    <Profiler id="counted" onRender={count}>
      {children}
    </Profiler>
  );
}

/** The commits under `Counted` while `action` runs, and whatever it set off has run. */
export async function commitsDuring(action: () => Promise<unknown>): Promise<number> {
  const before = commits;
  await action();
  await settle();
  return commits - before;
}
