import { describe, expect, it } from 'vitest';

import {
  communities,
  communityColor,
  countText,
  degrees,
  edgeWidth,
  footerText,
  graphEdges,
  layoutTree,
  LoadSequence,
  matchesFilter,
  nodeSize,
  readDirArgs,
  searchNodes,
  sortEntries,
  treeHighlights,
  treeRoot,
  withChildren,
  type TreeEntry,
} from './graphRules';
import type { GraphifyGraph } from '../bridge/records';

const file = (path: string): TreeEntry => ({ name: path.split('/').pop()!, path, is_dir: false, children: null });
const dir = (path: string, children: TreeEntry[] | null = null): TreeEntry => ({ name: path.split('/').pop()!, path, is_dir: true, children });

describe('tree layout', () => {
  const cases: { name: string; tree: TreeEntry; want: Record<string, [number, number]> }[] = [
    { name: 'a root alone is a leaf', tree: dir('/p', []), want: { '/p': [0, 0] } },
    {
      name: 'three files: leaves 50 apart, the root centred',
      tree: dir('/p', [file('/p/c'), file('/p/a'), file('/p/b')]),
      want: { '/p': [0, 50], '/p/a': [240, 0], '/p/b': [240, 50], '/p/c': [240, 100] },
    },
    {
      name: 'directories first; a collapsed directory is a leaf',
      tree: dir('/p', [file('/p/a.ts'), dir('/p/src')]),
      want: { '/p': [0, 25], '/p/src': [240, 0], '/p/a.ts': [240, 50] },
    },
    {
      name: 'an expanded directory sits between its first and last child',
      tree: dir('/p', [dir('/p/src', [file('/p/src/x'), file('/p/src/y'), file('/p/src/z')]), file('/p/z.md')]),
      want: { '/p': [0, 100], '/p/src': [240, 50], '/p/src/x': [480, 0], '/p/src/y': [480, 50], '/p/src/z': [480, 100], '/p/z.md': [240, 150] },
    },
    {
      name: 'an expanded empty directory is a leaf',
      tree: dir('/p', [dir('/p/empty', []), file('/p/f')]),
      want: { '/p': [0, 25], '/p/empty': [240, 0], '/p/f': [240, 50] },
    },
    {
      name: 'three levels deep',
      tree: dir('/p', [dir('/p/a', [dir('/p/a/b', [file('/p/a/b/c')])])]),
      want: { '/p': [0, 0], '/p/a': [240, 0], '/p/a/b': [480, 0], '/p/a/b/c': [720, 0] },
    },
  ];
  it.each(cases)('$name', ({ tree, want }) => {
    const got = Object.fromEntries(layoutTree(tree).nodes.map((n) => [n.id, [n.x, n.y]]));
    expect(got).toEqual(want);
  });

  it('labels carry their icons and edges go parent to child', () => {
    const layout = layoutTree(dir('/p', [dir('/p/open', [file('/p/open/f.ts')]), dir('/p/shut')]));
    expect(layout.nodes.map((n) => n.label)).toEqual(['📦 p', '📂 open', '📄 f.ts', '📁 shut']);
    expect(layout.edges.map((e) => e.id)).toEqual(['e-/p->/p/open', 'e-/p/open->/p/open/f.ts', 'e-/p->/p/shut']);
  });

  it('orders directories first, then by name', () => {
    const sorted = sortEntries([file('/b'), dir('/z'), file('/a'), dir('/c')]).map((e) => e.name);
    expect(sorted).toEqual(['c', 'z', 'a', 'b']);
  });

  it('expands and collapses an entry without touching the rest', () => {
    const root = treeRoot('/home/u/proj', [{ name: 'src', path: '/home/u/proj/src', is_dir: true, children: null }]);
    expect(root.name).toBe('proj');
    const open = withChildren(root, '/home/u/proj/src', [file('/home/u/proj/src/a')]);
    expect(layoutTree(open).nodes).toHaveLength(3);
    expect(layoutTree(withChildren(open, '/home/u/proj/src', null)).nodes).toHaveLength(2);
    expect(withChildren(root, '/elsewhere', [])).toBe(root);
  });
});

describe('tree highlighting', () => {
  const layout = layoutTree(dir('/p', [dir('/p/src', [file('/p/src/App.tsx'), file('/p/src/util.ts')]), file('/p/README.md')]));
  const cases: { name: string; filter: string; selected: string | null; want: Record<string, string> }[] = [
    { name: 'nothing active: all plain', filter: '', selected: null, want: { '/p': 'plain', '/p/src': 'plain', '/p/src/App.tsx': 'plain', '/p/src/util.ts': 'plain', '/p/README.md': 'plain' } },
    { name: 'a filter, any case', filter: 'app', selected: null, want: { '/p': 'dimmed', '/p/src': 'dimmed', '/p/src/App.tsx': 'match', '/p/src/util.ts': 'dimmed', '/p/README.md': 'dimmed' } },
    { name: 'a selection keeps its neighbours', filter: '', selected: '/p/src', want: { '/p': 'plain', '/p/src': 'selected', '/p/src/App.tsx': 'plain', '/p/src/util.ts': 'plain', '/p/README.md': 'dimmed' } },
    { name: 'both', filter: 'readme', selected: '/p/src/util.ts', want: { '/p': 'dimmed', '/p/src': 'plain', '/p/src/App.tsx': 'dimmed', '/p/src/util.ts': 'selected', '/p/README.md': 'match' } },
  ];
  it.each(cases)('$name', ({ filter, selected, want }) => {
    expect(Object.fromEntries(treeHighlights(layout, filter, selected))).toEqual(want);
  });

  it.each([
    ['src', true],
    ['SRC/APP', true],
    ['📄', true],
    ['nope', false],
    ['', false],
  ])('filter %j matches /p/src/App.tsx: %s', (filter, want) => {
    expect(matchesFilter({ label: '📄 App.tsx', id: '/p/src/App.tsx', path: '/p/src/App.tsx' }, filter)).toBe(want);
  });

  it.each([
    [0, '0 nós'],
    [1, '1 nó'],
    [2, '2 nós'],
  ])('%i counts as %s', (n, want) => expect(countText(n)).toBe(want));
});

describe('node sizes and colours', () => {
  it.each([
    [0, 4],
    [1, 4.65],
    [10, 10.5],
    [27, 21.55],
    [28, 22],
    [40, 22],
  ])('degree %i gives size %f', (degree, want) => expect(nodeSize(degree)).toBeCloseTo(want, 10));

  it.each([
    [-1, '#4E79A7'],
    [null, '#4E79A7'],
    [0, '#F28E2B'],
    [1, '#E15759'],
    [10, '#D4A6C8'],
    [11, '#4E79A7'],
    [13, '#E15759'],
    [-3, '#E15759'],
  ])('community %j is coloured %s', (community, want) => expect(communityColor(community)).toBe(want));

  it.each([
    [null, 1],
    [0, 0.4],
    [0.1, 0.4],
    [1.7, 1.7],
    [2, 2],
    [9, 2.5],
  ])('weight %j gives width %f', (weight, want) => expect(edgeWidth(weight)).toBe(want));

  it('counts the edges touching each node', () => {
    const d = degrees([
      { source: 'a', target: 'b' },
      { source: 'a', target: 'c' },
      { source: 'c', target: 'c' },
      { source: 'a', target: 'ghost' },
    ]);
    expect(Object.fromEntries(d)).toEqual({ a: 3, b: 1, c: 2, ghost: 1 });
  });
});

describe('communities, search and counts', () => {
  const node = (id: string, community: number | null, name: string | null = null) => ({ id, label: id, community, community_name: name });
  it('groups, names, counts and sorts the communities, largest first', () => {
    const got = communities([node('a', 2), node('b', 2, 'Rede'), node('c', null), node('d', 5), node('e', 5), node('f', 5)]);
    expect(got).toEqual([
      { id: 5, name: 'Community 5', count: 3, color: '#B07AA1' },
      { id: 2, name: 'Rede', count: 2, color: '#76B7B2' },
      { id: -1, name: 'Community -1', count: 1, color: '#4E79A7' },
    ]);
  });

  it.each([
    ['', 0],
    ['   ', 0],
    ['node', 20],
    ['NODE-1', 11],
    ['node-7', 1],
    ['zzz', 0],
  ])('search %j finds %i nodes', (text, want) => {
    const nodes = Array.from({ length: 30 }, (_, i) => ({ label: `Node-${i}` }));
    expect(searchNodes(nodes, text)).toHaveLength(want);
  });

  it('reads the footer and the edges of an older document', () => {
    expect(footerText(12, 30, 3)).toBe('12 nodes · 30 edges · 3 communities');
    const legacy = { nodes: [], links: [{ source: 'a', target: 'b' }] } as unknown as GraphifyGraph;
    expect(graphEdges(legacy)).toHaveLength(1);
  });
});

describe('loading', () => {
  it('lets only the latest load apply', () => {
    const seq = new LoadSequence();
    const first = seq.next();
    const second = seq.next();
    expect([seq.isLatest(first), seq.isLatest(second)]).toEqual([false, true]);
  });

  it.each([
    ['/p/src', '/p', { path: '/p/src', root: '/p', depth: 1 }],
    ['src', '.', { path: 'src', depth: 1 }],
  ])('read_dir(%j) in %j', (path, folder, want) => expect(readDirArgs(path, folder)).toEqual(want));
});
