// The project's files as a tree laid out left to right on a node canvas, for folders that
// have no knowledge graph yet. The layout comes from the rules module; this file only
// dresses it and reports clicks.
import { useEffect, useMemo, useRef } from 'react';
import {
  Background,
  BackgroundVariant,
  Controls,
  Position,
  ReactFlow,
  type Edge,
  type Node,
  type ReactFlowInstance,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';

import {
  FILTER_BORDER,
  SELECTED_BORDER,
  TREE_BOX,
  TREE_EDGE_COLOR,
  type Highlight,
  type TreeLayout,
  type TreeNodeLayout,
} from './graphRules';

type TreeNode = Node<{ label: string; entry: TreeNodeLayout }>;

interface Props {
  layout: TreeLayout;
  highlights: ReadonlyMap<string, Highlight>;
  onNodeClick: (entry: TreeNodeLayout) => void;
  onPaneClick: () => void;
}

function nodeStyle(entry: TreeNodeLayout, highlight: Highlight | undefined): React.CSSProperties {
  const box = TREE_BOX[entry.kind];
  const style: React.CSSProperties = {
    background: box.background,
    color: box.color,
    border: `1px solid ${box.border}`,
    borderRadius: 6,
    padding: '6px 12px',
    fontSize: 12,
    fontFamily: 'monospace',
    whiteSpace: 'nowrap',
    width: 'auto',
    textAlign: 'left',
  };
  if (highlight === 'match') {
    style.border = `2px solid ${FILTER_BORDER}`;
    style.boxShadow = `0 0 8px ${FILTER_BORDER}`;
  } else if (highlight === 'selected') {
    style.border = `2px solid ${SELECTED_BORDER}`;
    style.boxShadow = `0 0 16px ${SELECTED_BORDER}`;
  } else if (highlight === 'dimmed') {
    style.opacity = 0.2;
  }
  return style;
}

export function FileTree({ layout, highlights, onNodeClick, onPaneClick }: Props) {
  const flow = useRef<ReactFlowInstance<TreeNode, Edge> | null>(null);
  const nodes: TreeNode[] = useMemo(
    () =>
      layout.nodes.map((n) => ({
        id: n.id,
        position: { x: n.x, y: n.y },
        data: { label: n.label, entry: n },
        sourcePosition: Position.Right,
        targetPosition: Position.Left,
        style: nodeStyle(n, highlights.get(n.id)),
        className: `gr-tree-node gr-tree-${n.kind}`,
        draggable: false,
        connectable: false,
        ariaLabel: n.label,
        domAttributes: { 'data-path': n.path, 'data-highlight': highlights.get(n.id) ?? 'plain' } as React.HTMLAttributes<HTMLDivElement>,
      })),
    [layout, highlights],
  );
  const edges: Edge[] = useMemo(
    () =>
      layout.edges.map((e) => ({
        id: e.id,
        source: e.source,
        target: e.target,
        type: 'smoothstep',
        style: { stroke: TREE_EDGE_COLOR, strokeWidth: 1.5 },
      })),
    [layout],
  );

  // The whole tree stays in sight as it grows and shrinks.
  useEffect(() => {
    const frame = requestAnimationFrame(() => void flow.current?.fitView({ padding: 0.2 }));
    return () => cancelAnimationFrame(frame);
  }, [layout]);

  return (
    <div className="gr-tree" data-testid="graph-tree">
      <ReactFlow<TreeNode, Edge>
        nodes={nodes}
        edges={edges}
        onInit={(instance) => {
          flow.current = instance;
          void instance.fitView({ padding: 0.2 });
        }}
        onNodeClick={(_, node) => onNodeClick(node.data.entry)}
        onPaneClick={onPaneClick}
        fitView
        fitViewOptions={{ padding: 0.2 }}
        colorMode="dark"
        nodesConnectable={false}
        nodesDraggable={false}
        minZoom={0.05}
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} color={TREE_EDGE_COLOR} gap={16} />
        <Controls showInteractive={false} />
      </ReactFlow>
    </div>
  );
}
