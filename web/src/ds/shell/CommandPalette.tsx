// The command palette: a modal search over the commands that the providers give, with the
// recent commands first.
import { createContext, memo, useCallback, useContext, useEffect, useMemo, useState } from 'react';
import {
  Autocomplete,
  Dialog,
  Header,
  Input,
  type Key,
  Keyboard,
  Menu,
  MenuItem,
  MenuSection,
  Modal,
  ModalOverlay,
  SearchField,
  Text,
} from 'react-aria-components';
import {
  type Command,
  type CommandProvider,
  commandMatches,
  gatherCommands,
  highlightRange,
  paletteSections,
  paletteTexts,
  withRecent,
} from './commands';
import { finishExitInTime } from '../dialogs/exitDeadline';
import { formatCombination, matchesCombination, parseCombination } from './keys';

interface CommandPaletteProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  initialQuery: string;
  providers: readonly CommandProvider[];
  navigate?: (href: string) => void;
  /** The combination that opens the palette; inside it, the same keys close it. */
  toggleKeys: string;
}

// react-aria leaves out `aria-modal` on purpose and hides the rest of the page instead; the
// palette says it as the design system's own dialogs do, so that it reads as modal everywhere.
const markModal = (dialog: HTMLElement | null) => dialog?.setAttribute('aria-modal', 'true');

export function CommandPalette({
  open, onOpenChange, initialQuery, providers, navigate, toggleKeys,
}: CommandPaletteProps) {
  const [commands, setCommands] = useState<Command[]>([]);
  const [recent, setRecent] = useState<string[]>([]);

  // Gathered while open; a late answer after closing is dropped.
  useEffect(() => {
    if (!open) return;
    const controller = new AbortController();
    void gatherCommands(providers, controller.signal, navigate).then((gathered) => {
      if (!controller.signal.aborted) setCommands(gathered);
    });
    return () => {
      controller.abort();
      setCommands([]);
    };
  }, [open, providers, navigate]);

  const run = useCallback(
    (command: Command) => {
      onOpenChange(false);
      setRecent((r) => withRecent(r, command.id));
      command.onAction();
    },
    [onOpenChange],
  );

  return (
    <ModalOverlay
      isOpen={open}
      onOpenChange={onOpenChange}
      isDismissable
      onExit={finishExitInTime}
      data-motion-preset="scrim"
      className="fixed inset-0 z-[100] bg-scrim [backdrop-filter:var(--scrim-blur)]"
    >
      <Modal
        onExit={finishExitInTime}
        data-motion-preset="overlay"
        className="mx-auto mt-[12vh] w-[calc(100%-2rem)] max-w-xl overflow-hidden rounded-lg border border-border bg-popover shadow-elevation-overlay"
      >
        <Dialog ref={markModal} aria-label={paletteTexts.dialog} className="outline-none">
          <div
            className="flex flex-col"
            onKeyDownCapture={(event) => {
              // The search field would spend the first Escape on clearing its text; here
              // Escape always closes. The page's shortcuts do not reach into a modal dialog,
              // so the palette's own combination is answered here.
              const closing =
                (event.key === 'Escape' && !event.nativeEvent.isComposing) ||
                matchesCombination(event.nativeEvent, parseCombination(toggleKeys));
              if (!closing) return;
              event.preventDefault();
              event.stopPropagation();
              onOpenChange(false);
            }}
          >
            <PaletteSearch open={open} initialQuery={initialQuery} commands={commands} recent={recent} onRun={run} />
            <p className="border-t border-border px-3 py-2 text-xs text-muted-foreground">{paletteTexts.hint}</p>
          </div>
        </Dialog>
      </Modal>
    </ModalOverlay>
  );
}

interface PaletteSearchProps {
  open: boolean;
  initialQuery: string;
  commands: readonly Command[];
  recent: readonly string[];
  onRun: (command: Command) => void;
}

// The search field and the list. The query lives here, so that a key typed renders the field and
// the list, not the dialog around them. The list's items are built once for what they show (the
// commands, and the recent ones while the field is empty); a key only filters them, through the
// autocomplete, and re-renders the highlighted labels. The filter follows the query in the same
// render: the first command listed, which Enter runs, is always one the list shows for what the
// field holds.
function PaletteSearch({ open, initialQuery, commands, recent, onRun }: PaletteSearchProps) {
  const [query, setQuery] = useState(initialQuery);
  useEffect(() => {
    if (open) setQuery(initialQuery);
  }, [open, initialQuery]);
  const byId = useMemo(() => new Map(commands.map((c) => [c.id, c])), [commands]);
  const filter = useCallback(
    (_text: string, input: string, node: { key: Key }) => {
      const command = byId.get(String(node.key));
      return command !== undefined && commandMatches(command, input);
    },
    [byId],
  );
  // Recent commands are listed on their own only while the field is empty.
  const shownRecent = query === '' && recent.length > 0 ? recent : noRecent;
  return (
    <Autocomplete inputValue={query} onInputChange={setQuery} filter={filter}>
      <SearchField aria-label={paletteTexts.search} autoFocus className="border-b border-border p-3">
        <Input
          placeholder={paletteTexts.placeholder}
          className="h-control-md w-full contain-strict rounded-sm bg-transparent px-2 text-base outline-none placeholder:text-muted-foreground [&::-webkit-search-cancel-button]:hidden"
        />
      </SearchField>
      <QueryContext.Provider value={query}>
        <PaletteList commands={commands} byId={byId} recent={shownRecent} onRun={onRun} />
      </QueryContext.Provider>
    </Autocomplete>
  );
}

const noRecent: readonly string[] = [];

// What the field holds, for the labels' highlight alone.
const QueryContext = createContext('');

interface PaletteListProps {
  commands: readonly Command[];
  byId: ReadonlyMap<string, Command>;
  recent: readonly string[];
  onRun: (command: Command) => void;
}

const PaletteList = memo(function PaletteList({ commands, byId, recent, onRun }: PaletteListProps) {
  // Every command, grouped; the autocomplete's filter decides which are shown.
  const sections = useMemo(
    () =>
      paletteSections(commands, recent, '').map((section) => (
        <MenuSection key={section.key} id={section.key} className="pb-2">
          {section.heading !== undefined && (
            <Header className="px-2 py-1 text-xs font-medium text-muted-foreground">{section.heading}</Header>
          )}
          {section.commands.map((command) => (
            <MenuItem
              key={`${section.key}/${command.id}`}
              id={command.id}
              textValue={command.label}
              className="flex cursor-default items-center gap-3 rounded-sm px-2 py-2 text-sm outline-none data-[focused]:bg-muted"
            >
              {command.icon}
              <span className="flex min-w-0 flex-1 flex-col">
                <Text slot="label" className="truncate">
                  <Highlighted label={command.label} />
                </Text>
                {command.description && (
                  <Text slot="description" className="truncate text-xs text-muted-foreground">
                    {command.description}
                  </Text>
                )}
              </span>
              {command.shortcut && (
                <Keyboard className="text-xs text-muted-foreground">{formatCombination(command.shortcut)}</Keyboard>
              )}
            </MenuItem>
          ))}
        </MenuSection>
      )),
    [commands, recent],
  );
  return (
    <Menu
      aria-label={paletteTexts.dialog}
      onAction={(key) => {
        const command = byId.get(String(key));
        if (command) onRun(command);
      }}
      renderEmptyState={renderEmpty}
      className="max-h-[50vh] overflow-y-auto p-2 outline-none"
    >
      {sections}
    </Menu>
  );
});

const renderEmpty = () => <p className="p-4 text-sm text-muted-foreground">{paletteTexts.empty}</p>;

function Highlighted({ label }: { label: string }) {
  const range = highlightRange(label, useContext(QueryContext));
  if (!range) return <>{label}</>;
  return (
    <>
      {label.slice(0, range[0])}
      <span className="font-semibold text-primary">{label.slice(range[0], range[1])}</span>
      {label.slice(range[1])}
    </>
  );
}
