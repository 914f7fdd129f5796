// The graph view's rules, apart from any widget: how the file tree is laid out and styled,
// how the knowledge graph's nodes and edges are sized and coloured, the communities, the
// node search and the texts that count things.
import type { DirEntry, GraphifyEdge, GraphifyGraph, GraphifyNode } from '../bridge/records';

// ---- The file tree -------------------------------------------------------------------------

/** A directory entry of the tree; `children` is null until the directory is expanded. */
export interface TreeEntry {
  name: string;
  path: string;
  is_dir: boolean;
  children: TreeEntry[] | null;
}

export const TREE_COLUMN = 240;
export const TREE_ROW = 50;

export type TreeKind = 'root' | 'dir' | 'file';

export interface TreeNodeLayout {
  id: string;
  label: string;
  kind: TreeKind;
  expanded: boolean;
  path: string;
  x: number;
  y: number;
}

export interface TreeEdgeLayout {
  id: string;
  source: string;
  target: string;
}

export interface TreeLayout {
  nodes: TreeNodeLayout[];
  edges: TreeEdgeLayout[];
}

/** Directories first, then by name in the reader's locale order. */
export function sortEntries<T extends { name: string; is_dir: boolean }>(entries: readonly T[]): T[] {
  return [...entries].sort((a, b) => (a.is_dir === b.is_dir ? a.name.localeCompare(b.name) : a.is_dir ? -1 : 1));
}

/** The last segment of a folder path, or the whole text when it has none. */
export function lastSegment(folder: string): string {
  const parts = folder.split(/[\\/]+/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? folder;
}

/** The tree's root: the folder itself, a directory holding its first level. */
export function treeRoot(folder: string, entries: readonly DirEntry[]): TreeEntry {
  return { name: lastSegment(folder), path: folder, is_dir: true, children: entries.map(firstLevel) };
}

/** An entry as read one level deep: a directory's children are not known yet. */
export function firstLevel(entry: DirEntry): TreeEntry {
  return { name: entry.name, path: entry.path, is_dir: entry.is_dir, children: null };
}

export function treeIcon(kind: TreeKind, expanded: boolean): string {
  if (kind === 'root') return '📦 ';
  if (kind === 'file') return '📄 ';
  return expanded ? '📂 ' : '📁 ';
}

/**
 * Left to right: depth d at x = 240·d; leaves (files, collapsed or empty directories) take
 * y = 0, 50, 100, … in depth-first order; a directory with children sits half-way between
 * its first and its last child.
 */
export function layoutTree(root: TreeEntry): TreeLayout {
  const nodes: TreeNodeLayout[] = [];
  const edges: TreeEdgeLayout[] = [];
  let nextLeaf = 0;
  const place = (entry: TreeEntry, depth: number, parent: string | null): number => {
    const kind: TreeKind = depth === 0 ? 'root' : entry.is_dir ? 'dir' : 'file';
    const expanded = entry.is_dir && entry.children !== null;
    const node: TreeNodeLayout = { id: entry.path, label: treeIcon(kind, expanded) + entry.name, kind, expanded, path: entry.path, x: TREE_COLUMN * depth, y: 0 };
    nodes.push(node);
    if (parent !== null) edges.push({ id: `e-${parent}->${entry.path}`, source: parent, target: entry.path });
    const children = entry.is_dir && entry.children ? sortEntries(entry.children) : [];
    if (children.length === 0) {
      node.y = TREE_ROW * nextLeaf++;
    } else {
      const ys = children.map((c) => place(c, depth + 1, entry.path));
      node.y = (ys[0]! + ys[ys.length - 1]!) / 2;
    }
    return node.y;
  };
  place(root, 0, null);
  return { nodes, edges };
}

/** The entry at `path`, or null. */
export function findEntry(root: TreeEntry, path: string): TreeEntry | null {
  if (root.path === path) return root;
  for (const c of root.children ?? []) {
    const hit = findEntry(c, path);
    if (hit) return hit;
  }
  return null;
}

/** A copy of the tree with the entry at `path` given `children` (null collapses it). */
export function withChildren(root: TreeEntry, path: string, children: TreeEntry[] | null): TreeEntry {
  if (root.path === path) return { ...root, children };
  if (!root.children) return root;
  let changed = false;
  const next = root.children.map((c) => {
    const n = withChildren(c, path, children);
    if (n !== c) changed = true;
    return n;
  });
  return changed ? { ...root, children: next } : root;
}

export interface TreeBoxStyle {
  background: string;
  color: string;
  border: string;
}

export const TREE_BOX: Record<TreeKind, TreeBoxStyle> = {
  root: { background: '#1f2937', color: '#f3f4f6', border: '#4f46e5' },
  dir: { background: '#161b22', color: '#e3b341', border: '#d29922' },
  file: { background: '#0d1117', color: '#58a6ff', border: '#30363d' },
};

export const TREE_EDGE_COLOR = '#30363d';
export const FILTER_BORDER = '#00D7E8';
export const SELECTED_BORDER = '#38bdf8';

/** A node matches the filter when its label, id or path holds the text, whatever the case. */
export function matchesFilter(node: Pick<TreeNodeLayout, 'label' | 'id' | 'path'>, filter: string): boolean {
  const f = filter.toLowerCase();
  if (f === '') return false;
  return [node.label, node.id, node.path].some((t) => t.toLowerCase().includes(f));
}

export type Highlight = 'selected' | 'match' | 'plain' | 'dimmed';

/**
 * How each node is drawn: the selected node and the filter's matches stand out; with a
 * filter or a selection, every node that is neither a match nor the selected node nor one of
 * its direct neighbours fades.
 */
export function treeHighlights(layout: TreeLayout, filter: string, selected: string | null): Map<string, Highlight> {
  const neighbours = new Set<string>();
  if (selected !== null) {
    for (const e of layout.edges) {
      if (e.source === selected) neighbours.add(e.target);
      if (e.target === selected) neighbours.add(e.source);
    }
  }
  const active = filter !== '' || selected !== null;
  const out = new Map<string, Highlight>();
  for (const n of layout.nodes) {
    const match = matchesFilter(n, filter);
    if (n.id === selected) out.set(n.id, 'selected');
    else if (match) out.set(n.id, 'match');
    else if (!active || neighbours.has(n.id)) out.set(n.id, 'plain');
    else out.set(n.id, 'dimmed');
  }
  return out;
}

export const countText = (n: number) => `${n} ${n === 1 ? 'nó' : 'nós'}`;

// ---- The knowledge graph -------------------------------------------------------------------

export const PALETTE = ['#4E79A7', '#F28E2B', '#E15759', '#76B7B2', '#59A14F', '#EDC948', '#B07AA1', '#FF9DA7', '#9C755F', '#BAB0AC', '#86BCB6', '#D4A6C8'] as const;

/**
 * A community's colour. Counted from "no community" (-1), which takes the first colour, so
 * community 0 takes the second and community 13 the third.
 */
export function communityColor(community: number | null | undefined): string {
  return PALETTE[Math.abs((community ?? -1) + 1) % PALETTE.length]!;
}

export const nodeSize = (degree: number) => Math.min(22, Math.max(4, 4 + 0.65 * degree));

export const edgeWidth = (weight: number | null | undefined) => Math.min(2.5, Math.max(0.4, weight ?? 1));

/** Edges touching each node id (an edge from a node to itself counts once). */
export function degrees(edges: readonly Pick<GraphifyEdge, 'source' | 'target'>[]): Map<string, number> {
  const out = new Map<string, number>();
  const add = (id: string) => out.set(id, (out.get(id) ?? 0) + 1);
  for (const e of edges) {
    add(e.source);
    if (e.target !== e.source) add(e.target);
  }
  return out;
}

export const NO_COMMUNITY = -1;

export interface Community {
  id: number;
  name: string;
  count: number;
  color: string;
}

export const communityOf = (node: Pick<GraphifyNode, 'community'>) => node.community ?? NO_COMMUNITY;

/** Nodes grouped by community, each named and counted, the largest first. */
export function communities(nodes: readonly Pick<GraphifyNode, 'community' | 'community_name'>[]): Community[] {
  const byId = new Map<number, Community>();
  for (const n of nodes) {
    const id = communityOf(n);
    let c = byId.get(id);
    if (!c) {
      c = { id, name: '', count: 0, color: communityColor(n.community) };
      byId.set(id, c);
    }
    if (!c.name && n.community_name) c.name = n.community_name;
    c.count += 1;
  }
  const list = [...byId.values()];
  for (const c of list) if (!c.name) c.name = `Community ${c.id}`;
  return list.sort((a, b) => b.count - a.count);
}

export const SEARCH_LIMIT = 20;

/** Up to 20 nodes whose label holds the text, whatever the case; none for a blank text. */
export function searchNodes<T extends Pick<GraphifyNode, 'label'>>(nodes: readonly T[], text: string): T[] {
  const q = text.trim().toLowerCase();
  if (q === '') return [];
  const out: T[] = [];
  for (const n of nodes) {
    if (n.label.toLowerCase().includes(q)) out.push(n);
    if (out.length === SEARCH_LIMIT) break;
  }
  return out;
}

export const footerText = (nodes: number, edges: number, groups: number) => `${nodes} nodes · ${edges} edges · ${groups} communities`;

export const nodeTooltip = (node: Pick<GraphifyNode, 'label' | 'source_file'>) => `${node.label}\n${node.source_file ?? ''}`;

export const edgeTooltip = (edge: Pick<GraphifyEdge, 'relation'>) => edge.relation || 'references';

/** The document's edges; an older document calls them `links`. */
export function graphEdges(graph: GraphifyGraph): GraphifyEdge[] {
  const legacy = (graph as { links?: unknown }).links;
  if (Array.isArray(graph.edges)) return graph.edges;
  return Array.isArray(legacy) ? (legacy as GraphifyEdge[]) : [];
}

/** A graph document the view can draw: one with at least one node. */
export const hasNodes = (graph: GraphifyGraph | null | undefined): graph is GraphifyGraph =>
  !!graph && Array.isArray(graph.nodes) && graph.nodes.length > 0;

// ---- Loading -------------------------------------------------------------------------------

/** Hands out numbered loads; only the latest one may apply what it found. */
export class LoadSequence {
  private last = 0;
  next(): number {
    this.last += 1;
    return this.last;
  }
  isLatest(n: number): boolean {
    return n === this.last;
  }
}

/** `read_dir`'s arguments for a tree level: the project folder as root, unless it is ".". */
export function readDirArgs(path: string, folder: string): { path: string; root?: string; depth: number } {
  return folder === '.' ? { path, depth: 1 } : { path, root: folder, depth: 1 };
}
