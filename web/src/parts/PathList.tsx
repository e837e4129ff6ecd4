// A list of paths, each optionally with its own "Remove" button.
import { Button } from '../ds';
import { uiText } from '../text/uiText';

export interface PathListProps {
  label: string;
  paths: readonly string[];
  empty: string;
  onRemove?: (path: string) => void;
}

export function PathList({ label, paths, empty, onRemove }: PathListProps) {
  // An empty list says nothing is chosen: wrong in a window started with paths, until they are in.
  if (paths.length === 0)
    return (
      <p data-launch-dependent="" className="text-sm text-muted-foreground">
        {empty}
      </p>
    );
  return (
    <ul aria-label={label} className="flex flex-col gap-space-xs">
      {paths.map((path) => (
        <li key={path} className="flex items-center gap-space-s">
          <span className="min-w-0 flex-1 break-all font-mono text-sm">{path}</span>
          {onRemove && (
            <Button variant="ghost" size="sm" aria-label={uiText.drop.remove(path)} onClick={() => onRemove(path)}>
              {uiText.drop.removeLabel}
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}
