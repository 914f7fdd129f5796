// A stand-in for the back end in the squad flow's unit tests: records every command, runs
// each spawned task by a script (usage reports, logs, success or a failure reason), and
// plays the events a real task would send. Also the application state the flow reads and
// writes, so a test can look at both sides.
import type { SquadAgent, SquadFlowDeps, SquadFlowState, SquadProgress, SquadReview } from './squadFlow';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** How one spawned task behaves. */
export interface TaskScript {
  success?: boolean;
  reason?: string;
  /** token-usage reports sent before the task finishes. */
  usage?: Array<{ tokens: number; cost: number }>;
  log?: string;
  /** The id the back end answers with; the requested one when absent. */
  returnId?: string;
  /** Finish (events sent) before spawn_task answers. */
  finishBeforeReturn?: boolean;
  /** Never finish by itself; only a kill ends it. */
  hold?: boolean;
  /** spawn_task fails with this message. */
  spawnError?: string;
}

interface TaskRecord {
  requested: string;
  id: string;
  prompt: string;
  done: boolean;
}

export class FakeBackEnd {
  readonly calls: Call[] = [];
  readonly tasks: TaskRecord[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly answers = new Map<string, (args: Record<string, unknown>) => unknown>();
  /** The script of the n-th spawned task (from 0), given its prompt. */
  script: (n: number, prompt: string) => TaskScript = () => ({});
  files = new Map<string, string>();
  private readonly logs = new Map<string, string>();
  branch = 'tavrino/squad-test';

  constructor() {
    this.answer('init_squad_branch', () => this.branch);
    this.answer('restore_squad_stash', () => true);
    this.answer('get_git_diff', () => '');
    this.answer('detect_workspace_server', () => ({
      project_type: 'static',
      has_index_html: false,
      has_package_json: false,
      package_scripts: [],
      active_port: null,
      is_server_running: false,
      static_root: null,
    }));
    this.answer('read_file', (a) => {
      const text = this.files.get(String(a.path));
      if (text === undefined) throw new Error('file not found');
      return text;
    });
    this.answer('write_file', (a) => {
      this.files.set(String(a.path), String(a.contents));
      return null;
    });
    this.answer('get_task_logs', (a) => this.logs.get(String(a.id)) ?? '');
    this.answer('kill_folder_processes', () => {
      for (const t of this.tasks) if (!t.done) this.finish(t, { success: false, reason: 'cancelled' });
      return null;
    });
    this.answer('kill_all_agents', () => {
      for (const t of this.tasks) if (!t.done) this.finish(t, { success: false, reason: 'cancelled' });
      return null;
    });
  }

  answer(cmd: string, handler: (args: Record<string, unknown>) => unknown): void {
    this.answers.set(cmd, handler);
  }

  invoke = (cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    this.calls.push({ cmd, args });
    if (cmd === 'spawn_task') return this.spawn(args);
    const handler = this.answers.get(cmd);
    try {
      return Promise.resolve(handler ? handler(args) : null);
    } catch (err) {
      return Promise.reject(err);
    }
  };

  listen = (event: string, handler: (payload: never) => void): (() => void) => {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const h = handler as (payload: unknown) => void;
    set.add(h);
    return () => set.delete(h);
  };

  emit(event: string, payload: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** The names of the commands called, in order, keeping only those in `only`. */
  order(only: readonly string[]): string[] {
    return this.calls.filter((c) => only.includes(c.cmd)).map((c) => c.cmd);
  }

  argsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  private finish(task: TaskRecord, result: { success: boolean; reason?: string }): void {
    if (task.done) return;
    task.done = true;
    this.emit('task-finished', { id: task.id, success: result.success, ...(result.reason ? { reason: result.reason } : {}) });
  }

  private play(task: TaskRecord, script: TaskScript): void {
    for (const u of script.usage ?? []) this.emit('token-usage', { id: task.id, tokens: u.tokens, cost: u.cost });
    if (script.log !== undefined) this.logs.set(task.id, script.log);
    if (!script.hold) this.finish(task, { success: script.success ?? true, ...(script.reason ? { reason: script.reason } : {}) });
  }

  private spawn(args: Record<string, unknown>): Promise<unknown> {
    const n = this.tasks.length;
    const prompt = String(args.prompt);
    const script = this.script(n, prompt);
    if (script.spawnError) return Promise.reject(new Error(script.spawnError));
    const requested = String(args.taskId);
    const task: TaskRecord = { requested, id: script.returnId ?? requested, prompt, done: false };
    this.tasks.push(task);
    if (script.finishBeforeReturn) {
      this.play(task, script);
      return Promise.resolve(task.id);
    }
    // A real task reports after spawn_task has answered.
    setTimeout(() => this.play(task, script), 0);
    return Promise.resolve(task.id);
  }
}

/** Lets timers and pending promise callbacks run until `done()` holds (or gives up). */
export async function until(done: () => boolean, rounds = 200): Promise<void> {
  for (let i = 0; i < rounds && !done(); i++) await new Promise((r) => setTimeout(r, 0));
  if (!done()) throw new Error('condition never held');
}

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

  deps(backEnd: FakeBackEnd, extra: Partial<SquadFlowDeps> = {}): SquadFlowDeps {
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
      invoke: backEnd.invoke as SquadFlowDeps['invoke'],
      listen: backEnd.listen as SquadFlowDeps['listen'],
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
