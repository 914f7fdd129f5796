// The graph tab: the project's knowledge graph (built by graphify) as a community network,
// or, while the project has none, its files as a tree. Every load is numbered and only the
// latest may show what it found, so a slow answer for a folder left behind is dropped.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';

import type { BridgePort } from '../bridge/port';
import { pageBridge } from '../bridge/pageBridge';
import type { GraphifyGraph } from '../bridge/records';
import { errorText } from '../common/errors';
import { GraphIcon } from '../common/icons';
import { toast } from '../common/toast';
import { pickFolder } from '../dialogs';
import { CommunityNetwork } from './CommunityNetwork';
import { FileTree } from './FileTree';
import {
  countText,
  findEntry,
  firstLevel,
  hasNodes,
  lastSegment,
  layoutTree,
  LoadSequence,
  matchesFilter,
  readDirArgs,
  treeHighlights,
  treeRoot,
  withChildren,
  type TreeEntry,
  type TreeNodeLayout,
} from './graphRules';
import './graph.css';

export interface GraphViewProps {
  /** The project folder ("" when none is open). */
  folder: string;
  /** Makes `folder` the project folder. */
  onChooseFolder: (folder: string) => void;
  /** Opens a file in the editor. */
  onOpenFile: (path: string) => void;
  bridge?: BridgePort;
}

type Mode = 'graph' | 'tree';

const TreeIcon = () => (
  <svg width={16} height={16} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    <rect x="3" y="3" width="6" height="5" rx="1" />
    <rect x="15" y="10" width="6" height="5" rx="1" />
    <rect x="15" y="17" width="6" height="4" rx="1" />
    <path d="M6 8v4.5h9M6 12.5V19h9" />
  </svg>
);

export function GraphView({ folder, onChooseFolder, onOpenFile, bridge = pageBridge }: GraphViewProps) {
  const [graph, setGraph] = useState<GraphifyGraph | null>(null);
  const [tree, setTree] = useState<TreeEntry | null>(null);
  const [mode, setMode] = useState<Mode>('tree');
  const [busy, setBusy] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const sequence = useRef(new LoadSequence());
  const folderRef = useRef(folder);
  folderRef.current = folder;

  const readLevel = useCallback(
    async (path: string, root: string): Promise<TreeEntry[]> => (await bridge.invoke('read_dir', readDirArgs(path, root))).map(firstLevel),
    [bridge],
  );

  const load = useCallback(async () => {
    const n = sequence.current.next();
    const target = folder;
    if (!target) {
      setGraph(null);
      setTree(null);
      setError(null);
      setBusy(null);
      return;
    }
    setBusy('Mapeando grafo...');
    setError(null);
    setSelected(null);
    try {
      let doc: GraphifyGraph | null = null;
      try {
        doc = await bridge.invoke('get_graphify_graph', { folder: target });
      } catch {
        doc = null;
      }
      if (!sequence.current.isLatest(n)) return;
      if (hasNodes(doc)) {
        setGraph(doc);
        setTree(null);
        setMode('graph');
        return;
      }
      setGraph(null);
      try {
        const entries = await bridge.invoke('read_dir', readDirArgs(target, target));
        if (!sequence.current.isLatest(n)) return;
        setTree(treeRoot(target, entries));
        setMode('tree');
      } catch (err) {
        if (!sequence.current.isLatest(n)) return;
        console.error('KnowledgeGraph read error:', err);
        setError(errorText(err));
        setGraph(null);
        setTree(null);
      }
    } finally {
      if (sequence.current.isLatest(n)) setBusy(null);
    }
  }, [folder, bridge]);

  useEffect(() => {
    void load();
  }, [load]);

  const runGraphify = useCallback(async () => {
    const target = folderRef.current;
    if (!target) return;
    const id = toast.loading('Executando Graphify AST extract & cluster...');
    setRunning(true);
    setBusy('Extraindo AST com Graphify...');
    try {
      const result = await bridge.invoke('run_graphify', { folder: target });
      toast.success(result.message || 'Grafo semântico gerado com sucesso!', { id });
      const doc = await bridge.invoke('get_graphify_graph', { folder: target });
      if (folderRef.current === target && doc && Array.isArray(doc.nodes)) {
        setGraph(doc);
        setMode('graph');
      }
    } catch (err) {
      toast.error(`Erro ao gerar grafo Graphify: ${errorText(err)}`, { id });
    } finally {
      setRunning(false);
      setBusy(null);
    }
  }, [bridge]);

  const showTree = useCallback(async () => {
    if (tree) {
      setMode('tree');
      return;
    }
    const target = folderRef.current;
    try {
      const entries = await bridge.invoke('read_dir', readDirArgs(target, target));
      if (folderRef.current !== target) return;
      setTree(treeRoot(target, entries));
      setMode('tree');
    } catch (err) {
      console.error('Erro ao carregar árvore:', err);
      toast.error(`Erro ao carregar árvore: ${errorText(err)}`);
    }
  }, [tree, bridge]);

  const showGraph = useCallback(() => {
    if (graph) setMode('graph');
    else void runGraphify();
  }, [graph, runGraphify]);

  const layout = useMemo(() => (tree ? layoutTree(tree) : { nodes: [], edges: [] }), [tree]);
  const highlights = useMemo(() => treeHighlights(layout, filter, selected), [layout, filter, selected]);
  const matching = useMemo(() => (filter ? layout.nodes.filter((n) => matchesFilter(n, filter)).length : 0), [layout, filter]);

  const clickNode = useCallback(
    async (entry: TreeNodeLayout) => {
      setSelected((s) => (s === entry.id ? null : entry.id));
      if (entry.kind === 'file') {
        onOpenFile(entry.path);
        return;
      }
      const root = folderRef.current;
      if (!tree) return;
      const current = findEntry(tree, entry.path);
      if (!current) return;
      if (current.children !== null) {
        setTree((t) => (t ? withChildren(t, entry.path, null) : t));
        return;
      }
      try {
        const children = await readLevel(entry.path, root);
        if (folderRef.current !== root) return;
        setTree((t) => (t ? withChildren(t, entry.path, children) : t));
      } catch (err) {
        toast.error(`Erro ao carregar árvore: ${errorText(err)}`);
      }
    },
    [tree, onOpenFile, readLevel],
  );

  const choose = useCallback(
    async (title: string) => {
      let chosen: string | null = null;
      try {
        chosen = await pickFolder({ title, ...(folderRef.current ? { defaultPath: folderRef.current } : {}) });
      } catch (err) {
        console.error('folder chooser failed', err);
        return;
      }
      if (!chosen) return;
      setError(null);
      onChooseFolder(chosen);
    },
    [onChooseFolder],
  );

  if (!folder) {
    return (
      <div className="gr-view" data-testid="graph-view">
        <div className="gr-state" data-testid="graph-empty">
          <GraphIcon size={40} />
          <h2>Nenhum Projeto Selecionado</h2>
          <p>Selecione uma pasta para visualizar o Grafo Semântico de Conhecimento (Graphify AST) com símbolos, chamadas e dependências.</p>
          <button type="button" className="gr-primary" onClick={() => void choose('Selecione a pasta do projeto')}>
            Selecionar Pasta...
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className="gr-view" data-testid="graph-view" data-mode={mode}>
      <div className="gr-toolbar" data-testid="graph-toolbar">
        <span className="gr-mode-icon">{mode === 'tree' ? <TreeIcon /> : <GraphIcon size={16} />}</span>
        <span className="gr-folder" title={folder}>
          {lastSegment(folder)}
        </span>
        <span className="gr-sep">|</span>
        <button type="button" className={`gr-mode${mode === 'graph' && graph ? ' active' : ''}`} onClick={showGraph} disabled={running}>
          Graphify AST
        </button>
        <button type="button" className={`gr-mode${mode === 'tree' ? ' active' : ''}`} onClick={() => void showTree()}>
          Árvore
        </button>
        {mode === 'tree' && tree && (
          <>
            <span className="gr-sep">|</span>
            <span className="gr-count" data-testid="graph-tree-count">
              {layout.nodes.length} nós
            </span>
          </>
        )}
        <span className="gr-grow" />
        <button
          type="button"
          className="gr-run"
          title="Extrair / Atualizar AST com Graphify"
          onClick={() => void runGraphify()}
          disabled={busy !== null || running}
          data-testid="graph-run"
        >
          <span className={running ? 'gr-spin' : ''} aria-hidden="true">
            ⟳
          </span>{' '}
          Graphify
        </button>
      </div>
      {mode === 'tree' && tree && (
        <div className="gr-filter" data-testid="graph-filter">
          <span aria-hidden="true">🔍</span>
          <input type="text" placeholder="Filtrar arquivos..." value={filter} onChange={(e) => setFilter(e.target.value)} />
          {filter !== '' && (
            <>
              <span className="gr-count" data-testid="graph-filter-count">
                {countText(matching)}
              </span>
              <button type="button" className="gr-clear" onClick={() => setFilter('')} aria-label="Limpar filtro">
                ✕
              </button>
            </>
          )}
        </div>
      )}
      <div className="gr-body">
        {error !== null ? (
          <div className="gr-state" data-testid="graph-error">
            <h2>Falha ao Ler Diretório</h2>
            <p className="gr-error-text">{error}</p>
            <div className="gr-actions">
              <button type="button" className="gr-primary" onClick={() => void load()}>
                Tentar Novamente
              </button>
              <button type="button" onClick={() => void choose('Selecionar Diretório Raiz')}>
                Selecionar Outro Diretório
              </button>
            </div>
          </div>
        ) : mode === 'graph' && graph ? (
          <CommunityNetwork graph={graph} onOpenFile={onOpenFile} />
        ) : tree ? (
          <FileTree layout={layout} highlights={highlights} onNodeClick={(e) => void clickNode(e)} onPaneClick={() => setSelected(null)} />
        ) : null}
        {busy !== null && (
          <div className="gr-busy" data-testid="graph-busy">
            <span className="gr-spin" aria-hidden="true">
              ⟳
            </span>
            {busy}
          </div>
        )}
      </div>
    </div>
  );
}
