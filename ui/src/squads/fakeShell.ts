// The application state and services around the squad flow in its unit tests, recording
// what the flow did, so that a test can look at both sides (the back end's side is the
// bridge fake, ../bridge/fakeBridge.ts).
import type { BridgePort } from '../bridge/port';
import type { SquadAgent, SquadFlowDeps, SquadFlowState, SquadProgress, SquadReview } from './squadFlow';

/** The application state and services around the flow, recording what the flow did. */
export class FakeShell {
  state: SquadFlowState;
  agents: readonly SquadAgent[] = [];
  deploying: boolean[] = [];
  progress: Array<SquadProgress | null> = [];
  review: SquadReview | null = null;
  reviews: SquadReview[] = [];
  toasts: Array<{ kind: 'neutral' | 'success' | 'error'; message: string; icon?: string }> = [];
  notifications: Array<{ title: string; message: string; enabled: boolean; sound?: string }> = [];
  gateChanges: boolean[] = [];
  costResets = 0;
  folderChoice: string | null = null;
  folderTitles: string[] = [];
  storage = new Map<string, string>();
  devServerPorts: number[] = [];

  constructor(state: Partial<SquadFlowState> = {}) {
    this.state = {
      folder: '/work/project',
      squads: {},
      squad: '',
      briefing: 'Construa o app',
      model: 'default',
      selectedEffort: 'high',
      totalCost: 0,
      costLimit: 10,
      costLimitEnabled: true,
      interactiveQualityGate: false,
      notificationsEnabled: true,
      autoGraphify: false,
      ...state,
    };
  }

  deps(bridge: BridgePort, extra: Partial<SquadFlowDeps> = {}): SquadFlowDeps {
    let uuid = 0;
    const toast = Object.assign(
      (message: string, options?: { icon?: string }) =>
        this.toasts.push({ kind: 'neutral', message, ...(options?.icon ? { icon: options.icon } : {}) }),
      {
        success: (message: string) => this.toasts.push({ kind: 'success', message }),
        error: (message: string) => this.toasts.push({ kind: 'error', message }),
      },
    );
    return {
      bridge,
      getState: () => this.state,
      setFolder: (folder) => {
        this.state = { ...this.state, folder };
      },
      setAgents: (update) => {
        this.agents = update(this.agents);
      },
      setIsDeploying: (d) => this.deploying.push(d),
      setProgress: (p) => this.progress.push(p),
      setReview: (r) => {
        this.review = r;
        if (r) this.reviews.push(r);
      },
      setInteractiveQualityGate: (on) => {
        this.gateChanges.push(on);
        this.state = { ...this.state, interactiveQualityGate: on };
      },
      resetCostTracking: () => {
        this.costResets++;
        this.state = { ...this.state, totalCost: 0 };
      },
      toast,
      notify: (title, message, enabled, sound) => {
        this.notifications.push({ title, message, enabled, ...(sound ? { sound } : {}) });
      },
      pickFolder: async ({ title }) => {
        this.folderTitles.push(title);
        return this.folderChoice;
      },
      storage: { read: (key) => this.storage.get(key) ?? null },
      announceDevServer: (port) => this.devServerPorts.push(port),
      randomUUID: () => `task-uuid-${++uuid}`,
      ...extra,
    };
  }

  errors(): string[] {
    return this.toasts.filter((t) => t.kind === 'error').map((t) => t.message);
  }
}
