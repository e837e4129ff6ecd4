// The top of the page: registers the drop channel and asks what the program was started for.
import { useEffect, useRef, useState } from 'react';
import { nativeCommands } from '../native/commands';
import type { DropEvent, LaunchRequest } from '../native/types';
import { productName } from './productName';

export function AppRoot() {
  const [launch, setLaunch] = useState<LaunchRequest | null>(null);
  const [dropping, setDropping] = useState(false);
  // Strict mode runs effects twice; the native side must still see each call once.
  const mounted = useRef(false);

  useEffect(() => {
    if (mounted.current) return;
    mounted.current = true;
    const onDrop = (event: DropEvent) => {
      setDropping(event.kind === 'enter');
    };
    void nativeCommands.watchDrops(onDrop);
    void nativeCommands.launch().then((answer) => {
      setLaunch(answer);
      if (answer.action === 'open') window.location.hash = '#unlock';
      else if (answer.action === 'protect') window.location.hash = '#protect';
    });
  }, []);

  // The pages are created afresh once the launch answer names an action.
  const pagesKey = launch?.action ?? 'none';

  return (
    <div className="min-h-screen p-4" data-dropping={dropping ? 'true' : 'false'}>
      <h1 className="text-2xl font-semibold">{productName}</h1>
      <div key={pagesKey} />
    </div>
  );
}
