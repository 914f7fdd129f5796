// The editor's file explorer: the folder's first level, directories read one level at a
// time as they are opened.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';

import type { BridgePort } from '../bridge/port';
import type { DirEntry } from '../bridge/records';
import { NO_FOLDER, fileIconKind, folderName, rowIndent, sortEntries, type FileIconKind } from './editorRules';

export interface ExplorerProps {
  folder: string;
  activePath: string | null;
  onOpen: (path: string) => void;
  onHide: () => void;
  bridge: BridgePort;
}

interface Row {
  entry: DirEntry;
  depth: number;
}

// Rows are all this tall, so that only those in sight (and a few around them) are made:
// a directory of thousands of entries opens as fast as one of ten.
export const ROW_HEIGHT = 24;
const OVERSCAN = 12;

const ICON_PATHS: Record<FileIconKind | 'dir' | 'dir-open', string> = {
  code: 'M6 5 2 8l4 3M10 5l4 3-4 3',
  data: 'M5 2.5c-1.5 0-2 .8-2 2v1.5c0 1-.7 2-1.5 2 .8 0 1.5 1 1.5 2v1.5c0 1.2.5 2 2 2M11 2.5c1.5 0 2 .8 2 2v1.5c0 1 .7 2 1.5 2-.8 0-1.5 1-1.5 2v1.5c0 1.2-.5 2-2 2',
  text: 'M4 2h5.5L12 4.5V14H4zM6 7h4M6 9.5h4M6 12h2.5',
  file: 'M4 2h5.5L12 4.5V14H4zM9.5 2v2.5H12',
  dir: 'M1.5 4.5V13h13V5.5H7.5L6 4H1.5z',
  'dir-open': 'M1.5 13V4h4.5l1.5 1.5h5V7M1.5 13l2-5.5h11.5L13 13z',
};

function EntryIcon({ kind }: { kind: FileIconKind | 'dir' | 'dir-open' }) {
  return (
    <svg className={`ed-icon ed-icon-${kind}`} width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
      <path d={ICON_PATHS[kind]} fill="none" stroke="currentColor" strokeWidth="1.3" strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}

const ExplorerRow = memo(function ExplorerRow({
  row,
  expanded,
  active,
  onToggle,
  onOpen,
}: {
  row: Row;
  expanded: boolean;
  active: boolean;
  onToggle: (entry: DirEntry) => void;
  onOpen: (path: string) => void;
}) {
  const { entry, depth } = row;
  return (
    <button
      type="button"
      className={`ed-row${active ? ' active' : ''}${entry.is_dir ? ' dir' : ''}`}
      style={{ paddingLeft: rowIndent(depth, entry.is_dir) }}
      title={entry.path}
      data-path={entry.path}
      data-testid="explorer-row"
      aria-expanded={entry.is_dir ? expanded : undefined}
      onClick={() => (entry.is_dir ? onToggle(entry) : onOpen(entry.path))}
    >
      {entry.is_dir && <span className={`ed-chevron${expanded ? ' open' : ''}`} aria-hidden="true" />}
      <EntryIcon kind={entry.is_dir ? (expanded ? 'dir-open' : 'dir') : fileIconKind(entry.name)} />
      <span className="ed-row-name">{entry.name}</span>
    </button>
  );
});

function VisibleRows({
  rows,
  top,
  height,
  expanded,
  activePath,
  onToggle,
  onOpen,
}: {
  rows: readonly Row[];
  top: number;
  height: number;
  expanded: ReadonlySet<string>;
  activePath: string | null;
  onToggle: (entry: DirEntry) => void;
  onOpen: (path: string) => void;
}) {
  const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
  const last = Math.min(rows.length, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
  return (
    <div className="ed-rows" style={{ height: rows.length * ROW_HEIGHT }} data-rows={rows.length}>
      <div style={{ transform: `translateY(${first * ROW_HEIGHT}px)` }}>
        {rows.slice(first, last).map((row) => (
          <ExplorerRow
            key={row.entry.path}
            row={row}
            expanded={expanded.has(row.entry.path)}
            active={row.entry.path === activePath}
            onToggle={onToggle}
            onOpen={onOpen}
          />
        ))}
      </div>
    </div>
  );
}

export function Explorer({ folder, activePath, onOpen, onHide, bridge }: ExplorerProps) {
  const [root, setRoot] = useState<DirEntry[] | null>(null);
  const [children, setChildren] = useState<ReadonlyMap<string, DirEntry[]>>(new Map());
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [reloads, setReloads] = useState(0);
  const hasFolder = folder !== NO_FOLDER;
  // Answers for another folder (or an older refresh) are dropped.
  const generation = useRef(0);

  useEffect(() => {
    const asked = ++generation.current;
    setRoot(null);
    setChildren(new Map());
    setExpanded(new Set());
    if (!hasFolder) return;
    bridge
      .invoke('read_dir', { path: folder, root: folder, depth: 1 })
      .then((entries) => asked === generation.current && setRoot(sortEntries(entries)))
      .catch((err) => {
        if (asked !== generation.current) return;
        console.error('Erro ao carregar explorador:', err);
        setRoot([]);
      });
  }, [bridge, folder, hasFolder, reloads]);

  const loadedRef = useRef(children);
  loadedRef.current = children;
  const expandedRef = useRef(expanded);
  expandedRef.current = expanded;

  const toggle = useCallback(
    async (entry: DirEntry) => {
      const path = entry.path;
      if (expandedRef.current.has(path)) {
        setExpanded((set) => {
          const next = new Set(set);
          next.delete(path);
          return next;
        });
        return;
      }
      if (!loadedRef.current.has(path)) {
        const asked = generation.current;
        try {
          const entries = await bridge.invoke('read_dir', { path, root: folder, depth: 1 });
          if (asked !== generation.current) return;
          setChildren((map) => new Map(map).set(path, sortEntries(entries)));
        } catch (err) {
          console.error('Erro ao expandir diretório:', err);
          return;
        }
      }
      setExpanded((set) => new Set(set).add(path));
    },
    [bridge, folder],
  );

  const tree = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 800 });
  useLayoutEffect(() => {
    const el = tree.current;
    if (!el) return;
    const measure = () => setView({ top: el.scrollTop, height: el.clientHeight || 800 });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const rows = useMemo(() => {
    const out: Row[] = [];
    const walk = (entries: readonly DirEntry[], depth: number) => {
      for (const entry of entries) {
        out.push({ entry, depth });
        if (entry.is_dir && expanded.has(entry.path)) walk(children.get(entry.path) ?? [], depth + 1);
      }
    };
    if (root) walk(root, 0);
    return out;
  }, [root, children, expanded]);

  return (
    <aside className="ed-explorer" data-testid="editor-explorer">
      <div className="ed-explorer-head">
        <span className="ed-explorer-title" title={hasFolder ? folder : undefined}>
          {(hasFolder && folderName(folder)) || 'Arquivos'}
        </span>
        <button type="button" className="icon-btn ed-small" title="Atualizar arquivos" onClick={() => setReloads((n) => n + 1)}>
          ⟳
        </button>
        <button type="button" className="icon-btn ed-small" title="Ocultar explorador (⌘E)" onClick={onHide}>
          ✕
        </button>
      </div>
      <div
        ref={tree}
        className="ed-tree"
        role="tree"
        onScroll={(e) => {
          const el = e.currentTarget;
          setView({ top: el.scrollTop, height: el.clientHeight || 800 });
        }}
      >
        {!hasFolder ? (
          <p className="ed-tree-note">Abra uma pasta de projeto para ver seus arquivos.</p>
        ) : root === null ? (
          <p className="ed-tree-note">Carregando arquivos...</p>
        ) : rows.length === 0 ? (
          <p className="ed-tree-note">Nenhum arquivo encontrado.</p>
        ) : (
          <VisibleRows rows={rows} top={view.top} height={view.height} expanded={expanded} activePath={activePath} onToggle={toggle} onOpen={onOpen} />
        )}
      </div>
    </aside>
  );
}
