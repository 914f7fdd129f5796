// Which panes the cockpit grid shows and how it lays them out.

/** Agent and extra panes together; the pilot comes on top of these. */
export const MAX_AGENT_PANES = 8;
/** The pilot's id when it is the maximised pane. */
export const PILOT_PANE_ID = 'piloto';

export interface GridLayout {
  columns: number;
  rows: number;
}

export interface GridPlan<A> {
  /** The agents that get a pane: the first ones of the list, as many as the limit leaves. */
  shownAgents: A[];
  /** Agents left without a pane. */
  hiddenAgents: number;
  /** Panes in the grid, the pilot included. */
  paneCount: number;
  layout: GridLayout;
}

/** Columns and rows for `paneCount` panes; a maximised pane has the grid to itself. */
export function gridLayout(paneCount: number, maximised: boolean): GridLayout {
  if (maximised || paneCount <= 1) return { columns: 1, rows: 1 };
  if (paneCount === 2) return { columns: 2, rows: 1 };
  if (paneCount <= 4) return { columns: 2, rows: 2 };
  if (paneCount <= 6) return { columns: 3, rows: 2 };
  return { columns: 3, rows: 3 };
}

/** The grid for the pilot, `agents` in list order and `extraPaneCount` extra panes. */
export function planGrid<A>(agents: readonly A[], extraPaneCount: number, maximised = false): GridPlan<A> {
  const room = Math.max(0, MAX_AGENT_PANES - extraPaneCount);
  const shownAgents = agents.slice(0, room);
  const paneCount = 1 + shownAgents.length + extraPaneCount;
  return {
    shownAgents,
    hiddenAgents: agents.length - shownAgents.length,
    paneCount,
    layout: gridLayout(paneCount, maximised),
  };
}

/** Whether "+ Pane" may add another extra pane. */
export function canAddExtraPane(agentCount: number, extraPaneCount: number): boolean {
  return agentCount + extraPaneCount < MAX_AGENT_PANES;
}

/** Whether a squad of `members` started beside `extraPaneCount` extra panes stays within the limit. */
export function squadFits(members: number, extraPaneCount: number): boolean {
  return members + extraPaneCount <= MAX_AGENT_PANES;
}
