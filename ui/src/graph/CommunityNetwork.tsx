// The knowledge graph as a force-directed network coloured by community, with a side panel:
// node search, the chosen node's details and a switch per community. The layout is solved
// once (a fixed number of iterations) and then frozen, so the picture stays still.
import { useEffect, useMemo, useRef, useState } from 'react';
import type { DataSet, Edge, Network, Node, Options } from 'vis-network';

import type { GraphifyGraph, GraphifyNode } from '../bridge/records';
import {
  communities,
  communityColor,
  communityOf,
  degrees,
  edgeTooltip,
  edgeWidth,
  footerText,
  graphEdges,
  nodeSize,
  nodeTooltip,
  searchNodes,
} from './graphRules';
import { loadVisNetwork } from './visNetwork';

export const NETWORK_OPTIONS: Options = {
  nodes: { shape: 'dot', borderWidth: 1.5, font: { color: '#d7dae0', size: 11, face: 'monospace' } },
  edges: {
    color: { color: '#526078', opacity: 0.42 },
    arrows: { to: { enabled: true, scaleFactor: 0.35 } },
    smooth: { enabled: true, type: 'continuous', roundness: 0.2 },
    selectionWidth: 3,
  },
  physics: {
    enabled: true,
    solver: 'forceAtlas2Based',
    forceAtlas2Based: { gravitationalConstant: -60, centralGravity: 0.005, springLength: 120, springConstant: 0.08, damping: 0.4, avoidOverlap: 0.8 },
    stabilization: { enabled: true, iterations: 200, fit: true },
  },
  interaction: { hover: true, tooltipDelay: 100, hideEdgesOnDrag: true, navigationButtons: false, keyboard: false },
};

interface Props {
  graph: GraphifyGraph;
  onOpenFile: (path: string) => void;
}

type VisNode = Node & { id: string };
type VisEdge = Edge & { id: number };

/** For the end-to-end tests and the benchmark: where a node is drawn, and what is shown. */
interface GraphProbe {
  /** The node's centre in page coordinates, or null when the network has no such node. */
  pagePosition(id: string): { x: number; y: number } | null;
  shownNodes(): number;
}

declare global {
  interface Window {
    tavrinoGraph?: GraphProbe;
  }
}

export function CommunityNetwork({ graph, onOpenFile }: Props) {
  const canvasRef = useRef<HTMLDivElement>(null);
  const networkRef = useRef<Network | null>(null);
  const nodesRef = useRef<DataSet<VisNode, 'id'> | null>(null);
  const openRef = useRef(onOpenFile);
  openRef.current = onOpenFile;

  const [phase, setPhase] = useState<'loading' | 'failed' | 'drawing' | 'stable'>('loading');
  const [selected, setSelected] = useState<string | null>(null);
  const [search, setSearch] = useState('');
  const [hidden, setHidden] = useState<ReadonlySet<number>>(new Set());

  // Nodes with the same id are drawn once, as the first of them.
  const nodes = useMemo(() => {
    const seen = new Map<string, GraphifyNode>();
    for (const n of graph.nodes) if (!seen.has(n.id)) seen.set(n.id, n);
    return seen;
  }, [graph]);
  const edges = useMemo(() => graphEdges(graph), [graph]);
  const groups = useMemo(() => communities([...nodes.values()]), [nodes]);
  const found = useMemo(() => searchNodes([...nodes.values()], search), [nodes, search]);

  useEffect(() => {
    let live = true;
    setPhase('loading');
    setSelected(null);
    setHidden(new Set());
    loadVisNetwork().then(
      (vis) => {
        const container = canvasRef.current;
        if (!live || !container) return;
        setPhase('drawing');
        const degree = degrees(edges);
        const nodeItems: VisNode[] = [...nodes.values()].map((n) => ({
          id: n.id,
          label: n.label,
          title: nodeTooltip(n),
          color: communityColor(n.community),
          size: nodeSize(degree.get(n.id) ?? 0),
        }));
        const edgeItems: VisEdge[] = edges.map((e, i) => ({ id: i, from: e.source, to: e.target, title: edgeTooltip(e), width: edgeWidth(e.weight) }));
        const nodeSet = new vis.DataSet<VisNode>(nodeItems);
        const edgeSet = new vis.DataSet<VisEdge>(edgeItems);
        const network = new vis.Network(container, { nodes: nodeSet, edges: edgeSet }, NETWORK_OPTIONS);
        networkRef.current = network;
        nodesRef.current = nodeSet;
        network.once('stabilizationIterationsDone', () => {
          network.setOptions({ physics: { enabled: false } });
          if (live) setPhase('stable');
        });
        network.on('click', (params: { nodes: string[] }) => setSelected(params.nodes[0] ?? null));
        network.on('doubleClick', (params: { nodes: string[] }) => {
          const id = params.nodes[0];
          const file = id === undefined ? null : nodes.get(id)?.source_file;
          if (file) openRef.current(file);
        });
        window.tavrinoGraph = {
          pagePosition(id) {
            if (!nodeSet.get(id)) return null;
            const at = network.canvasToDOM(network.getPosition(id));
            const box = container.getBoundingClientRect();
            return { x: box.left + at.x, y: box.top + at.y };
          },
          shownNodes: () => nodeSet.get({ filter: (n) => n.hidden !== true }).length,
        };
      },
      (err: unknown) => {
        console.error('vis-network load failed', err);
        if (live) setPhase('failed');
      },
    );
    return () => {
      live = false;
      networkRef.current?.destroy();
      networkRef.current = null;
      nodesRef.current = null;
      delete window.tavrinoGraph;
    };
  }, [nodes, edges]);

  // A community switched off hides its nodes (and so the edges that touch them).
  useEffect(() => {
    const set = nodesRef.current;
    if (!set) return;
    set.update([...nodes.values()].map((n) => ({ id: n.id, hidden: hidden.has(communityOf(n)) })));
  }, [hidden, nodes, phase]);

  const choose = (id: string) => {
    const network = networkRef.current;
    setSelected(id);
    if (!network) return;
    network.focus(id, { scale: 1.4, animation: true });
    network.selectNodes([id]);
  };

  const toggle = (community: number) =>
    setHidden((h) => {
      const next = new Set(h);
      if (next.has(community)) next.delete(community);
      else next.add(community);
      return next;
    });

  const info = selected === null ? undefined : nodes.get(selected);
  return (
    <div className="gr-network" data-testid="graph-network" data-phase={phase}>
      <div className="gr-canvas-wrap">
        <div className="gr-canvas" ref={canvasRef} data-testid="graph-canvas" />
        {phase === 'loading' && <div className="gr-canvas-note">Carregando Graphify...</div>}
        {phase === 'failed' && <div className="gr-canvas-note gr-error-text">Não foi possível carregar o desenho do grafo (vis-network).</div>}
      </div>
      <aside className="gr-side" data-testid="graph-side">
        <input className="gr-search" type="search" placeholder="Search nodes..." value={search} onChange={(e) => setSearch(e.target.value)} data-testid="graph-search" />
        {found.length > 0 && (
          <ul className="gr-results" data-testid="graph-results">
            {found.map((n) => (
              <li key={n.id}>
                <button type="button" onClick={() => choose(n.id)} title={n.id}>
                  <span className="gr-dot" style={{ background: communityColor(n.community) }} />
                  {n.label}
                </button>
              </li>
            ))}
          </ul>
        )}
        <section className="gr-info" data-testid="graph-info">
          <h4>Node Info</h4>
          {info ? (
            <>
              <div className="gr-info-label">{info.label}</div>
              <div>Community: {info.community_name ?? String(communityOf(info))}</div>
              <div>Source: {info.source_file ?? '-'}</div>
            </>
          ) : (
            <div className="gr-muted">Click a node to inspect it</div>
          )}
        </section>
        <section className="gr-communities" data-testid="graph-communities">
          <h4>Communities</h4>
          <ul>
            {groups.map((c) => (
              <li key={c.id}>
                <label>
                  <input type="checkbox" checked={!hidden.has(c.id)} onChange={() => toggle(c.id)} data-community={c.id} />
                  <span className="gr-dot" style={{ background: c.color }} />
                  <span className="gr-community-name">{c.name}</span>
                  <span className="gr-muted">{c.count}</span>
                </label>
              </li>
            ))}
          </ul>
        </section>
        <footer className="gr-footer" data-testid="graph-footer">
          {footerText(nodes.size, edges.length, groups.length)}
        </footer>
      </aside>
    </div>
  );
}
