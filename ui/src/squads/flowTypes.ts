// What a squad run needs from its owner and what it publishes back: the bridge, the
// application state, the shell's services, the progress and the review request.
import type { BridgePort } from '../bridge/port';
import type { SoundKind } from '../common/sound';
import type { SquadsMap } from './templates';

export type { Unlisten } from '../bridge/port';

export type SquadAgentStatus = 'working' | 'done' | 'failed';

/** An element of the application's agent list (a task pane in the cockpit). */
export interface SquadAgent {
  id: string;
  role: string;
  folder: string;
  status: SquadAgentStatus;
}

/** The phase the Deploy button names while a run is going. */
export interface SquadProgress {
  /** Phase index, from 1. */
  current: number;
  total: number;
  roles: string[];
}

export type ReviewDecision = 'approve' | 'approve-all' | 'abort';

/** What the diff review dialog shows while the run waits for the reviewer. */
export interface SquadReview {
  /** "Fase <level> (<roles>)". */
  title: string;
  diff: string;
  approve: () => void;
  approveAll: () => void;
  abort: () => void;
}

/** The application state the run reads, always in its latest value. */
export interface SquadFlowState {
  folder: string;
  squads: SquadsMap;
  squad: string;
  briefing: string;
  model: string;
  selectedEffort: string;
  totalCost: number;
  costLimit: number;
  costLimitEnabled: boolean;
  interactiveQualityGate: boolean;
  notificationsEnabled: boolean;
  autoGraphify: boolean;
}

/** The shell's toast: neutral when called, with its success and error kinds. */
export type SquadToast = ((message: string, options?: { icon?: string }) => unknown) & {
  success: (message: string) => unknown;
  error: (message: string) => unknown;
};

/** The sounds a squad notification may carry. */
export type NotifySound = Extract<SoundKind, 'chime' | 'pop'>;

export interface SquadFlowDeps {
  /** The back end: its commands and its events. */
  bridge: BridgePort;
  getState: () => SquadFlowState;
  setFolder: (folder: string) => void;
  setAgents: (update: (agents: readonly SquadAgent[]) => readonly SquadAgent[]) => void;
  setIsDeploying: (deploying: boolean) => void;
  setProgress: (progress: SquadProgress | null) => void;
  /** Opens the diff review dialog with this state, or closes it with null. */
  setReview: (review: SquadReview | null) => void;
  setInteractiveQualityGate: (on: boolean) => void;
  /** Forgets every agent's cost and sets the total to 0. */
  resetCostTracking: () => void;
  toast: SquadToast;
  notify: (title: string, message: string, enabled: boolean, sound?: NotifySound) => unknown;
  /** The native folder chooser; null when the user cancelled. */
  pickFolder: (options: { title: string }) => Promise<string | null>;
  storage: { read: (key: string) => string | null };
  /** Raises the window event the preview controller listens for. */
  announceDevServer?: (port: number) => void;
  /** Test seams; the defaults are the platform's. */
  randomUUID?: () => string;
  now?: () => number;
  random?: () => number;
}

export interface SquadFlow {
  /** Runs a squad; resolves when the run (and its stash restore) is over. */
  deploy: (squadName?: string, briefing?: string) => Promise<void>;
  /** Stops the running squad; the run then ends through its normal ending. */
  abort: () => Promise<void>;
  isRunning: () => boolean;
}
