// What a squad run needs from its owner and what it publishes back: the bridge, the
// application state, the shell's services, the progress and the review request.
import type { CommandMap, CommandName } from '../bridge/commands.gen';
import type { EventMap, EventName } from '../bridge/events.gen';
import type { SquadsMap } from './templates';

export type Unlisten = () => void;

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

export type NotifySound = 'chime' | 'pop';

export interface SquadFlowDeps {
  invoke: <K extends CommandName>(cmd: K, args: CommandMap[K]['args']) => Promise<CommandMap[K]['result']>;
  /** Subscribes to a back-end event; may settle after it returns. */
  listen: <K extends EventName>(event: K, handler: (payload: EventMap[K]) => void) => Unlisten | Promise<Unlisten>;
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
