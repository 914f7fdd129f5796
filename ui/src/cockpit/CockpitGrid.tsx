// The cockpit's panes: the pilot, the task panes of the shown agents and the extra panes, in
// one grid. Loaded on demand: it brings the terminal emulator, which the first paint of the
// window does not need.
import type { KeyValueStore } from '../common/storage';
import { ExtraPaneView } from './ExtraPaneView';
import type { ExtraPane } from './extraPanes';
import { PILOT_PANE_ID } from './gridLayout';
import { PaneGrid, type GridPane } from './PaneGrid';
import { PilotPane } from './PilotPane';
import type { AgentViewMode } from './prefs';
import { TaskPane } from './TaskPane';
import type { TaskStatus } from './taskFeed';
import type { CockpitAgent, CockpitToast } from './types';

export interface CockpitGridProps {
  folder: string;
  effort: string;
  /** The agents that get a pane, in list order. */
  agents: readonly CockpitAgent[];
  extras: readonly ExtraPane[];
  maximisedId: string | null;
  onToggleMaximise: (id: string) => void;
  viewMode: AgentViewMode;
  onViewModeChange: (mode: AgentViewMode) => void;
  onAgentStatus: (id: string, status: TaskStatus) => void;
  onRemoveAgent: (id: string) => void;
  onExtraChange: (id: string, patch: Partial<ExtraPane>) => void;
  onExtraClose: (id: string) => void;
  /** The pilot's process id, "" before and after it runs. */
  onPilotIdChange: (id: string) => void;
  onToast: CockpitToast;
  /** The cockpit is on screen: terminals refit when it comes back. */
  visible: boolean;
  store: KeyValueStore;
  /** A finished task's terminal took in all of its output (for measurements). */
  onOutputComplete?: (id: string) => void;
}

export default function CockpitGrid(props: CockpitGridProps) {
  const { folder, effort, maximisedId, onToggleMaximise, viewMode, onToast, visible, store } = props;
  const panes: GridPane[] = [
    {
      id: PILOT_PANE_ID,
      node: (
        <PilotPane
          folder={folder}
          effort={effort}
          maximised={maximisedId === PILOT_PANE_ID}
          onToggleMaximise={() => onToggleMaximise(PILOT_PANE_ID)}
          onIdChange={props.onPilotIdChange}
          onToast={onToast}
          visible={visible}
        />
      ),
    },
    ...props.agents.map((agent) => ({
      id: agent.id,
      node: (
        <TaskPane
          agent={agent}
          folder={folder}
          viewMode={viewMode}
          onViewModeChange={props.onViewModeChange}
          maximised={maximisedId === agent.id}
          onToggleMaximise={() => onToggleMaximise(agent.id)}
          onAgentStatus={props.onAgentStatus}
          onRemoveAgent={props.onRemoveAgent}
          onToast={onToast}
          visible={visible}
          store={store}
          onOutputComplete={props.onOutputComplete}
        />
      ),
    })),
    ...props.extras.map((pane) => ({
      id: pane.id,
      node: (
        <ExtraPaneView
          pane={pane}
          folder={folder}
          effort={effort}
          maximised={maximisedId === pane.id}
          onToggleMaximise={() => onToggleMaximise(pane.id)}
          onChange={props.onExtraChange}
          onClose={props.onExtraClose}
          onToast={onToast}
          visible={visible}
        />
      ),
    })),
  ];
  return <PaneGrid panes={panes} maximisedId={maximisedId} />;
}
