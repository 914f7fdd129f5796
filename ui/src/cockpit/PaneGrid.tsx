import type { CSSProperties, ReactNode } from 'react';

import { gridLayout } from './gridLayout';

export interface GridPane {
  /** "piloto" for the pilot, the agent id for a task pane, the pane id for an extra pane. */
  id: string;
  node: ReactNode;
}

export interface PaneGridProps {
  /** The panes in grid order: pilot, shown agents, extra panes (see planGrid). */
  panes: readonly GridPane[];
  /** The maximised pane's id, or null; an id that names no pane counts as none. */
  maximisedId: string | null;
}

/**
 * Lays the panes out by their number. A maximised pane fills the grid; the others are
 * hidden, not unmounted, so their terminals keep running. A grid too small for the planned
 * columns and rows takes fewer columns and scrolls (cockpit.css).
 */
export function PaneGrid({ panes, maximisedId }: PaneGridProps) {
  const maximised = maximisedId !== null && panes.some((p) => p.id === maximisedId) ? maximisedId : null;
  const { columns, rows } = gridLayout(panes.length, maximised !== null);
  return (
    <div
      className="ck-grid"
      data-testid="pane-grid"
      data-columns={columns}
      data-rows={rows}
      style={{ '--ck-columns': columns, '--ck-rows': rows } as CSSProperties}
    >
      {panes.map((pane) => (
        <div key={pane.id} className="ck-grid-cell" hidden={maximised !== null && pane.id !== maximised}>
          {pane.node}
        </div>
      ))}
    </div>
  );
}
