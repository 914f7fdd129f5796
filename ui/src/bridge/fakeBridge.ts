// A stand-in for the back end in unit tests, behind the same port the page's bridge has:
// records every call, answers from per-command handlers (or leaves a call pending for the
// test to settle), and lets the test play the back end's events. `FakeBridge.backEnd()`
// also plays the back end of a squad run: default answers for the commands a run uses, and
// each spawned task run by a script (usage reports, logs, success or a failure reason).
import type { BridgePort, Unlisten } from './port';

export interface RecordedCall {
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

export interface FakeTask {
  requested: string;
  id: string;
  prompt: string;
  done: boolean;
}

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export class FakeBridge implements BridgePort {
  readonly calls: RecordedCall[] = [];
  /** The tasks spawn_task started (only when the squad back end is played). */
  readonly tasks: FakeTask[] = [];
  /** Commands whose calls stay pending until settled with resolveNext/rejectNext. */
  readonly hold = new Set<string>();
  /** The script of the n-th spawned task (from 0), given its prompt. */
  script: (n: number, prompt: string) => TaskScript = () => ({});
  files = new Map<string, string>();
  branch = 'tavrino/squad-test';
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  private readonly held = new Map<string, Deferred[]>();
  private readonly logs = new Map<string, string>();
  private runsTasks = false;

  /** A fake that also plays the back end of a squad run. */
  static backEnd(): FakeBridge {
    const bridge = new FakeBridge();
    bridge.playSquadBackEnd();
    return bridge;
  }

  private playSquadBackEnd(): void {
    this.runsTasks = true;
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
    this.handlers.set(cmd, handler);
  }

  invoke = ((cmd: string, args: Record<string, unknown>): Promise<unknown> => {
    this.calls.push({ cmd, args });
    if (this.hold.has(cmd)) {
      return new Promise<unknown>((resolve, reject) => {
        const list = this.held.get(cmd) ?? [];
        list.push({ resolve, reject });
        this.held.set(cmd, list);
      });
    }
    if (cmd === 'spawn_task' && this.runsTasks) return this.spawn(args);
    const handler = this.handlers.get(cmd);
    try {
      return Promise.resolve(handler ? handler(args) : null);
    } catch (err) {
      return Promise.reject(err);
    }
  }) as BridgePort['invoke'];

  listen = <T>(event: string, handler: (payload: T) => void): Unlisten => {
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

  resolveNext(cmd: string, value: unknown): void {
    this.held.get(cmd)?.shift()?.resolve(value);
  }

  rejectNext(cmd: string, message: string): void {
    this.held.get(cmd)?.shift()?.reject(new Error(message));
  }

  /** The calls of one command, their arguments only. */
  argsOf(cmd: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** The names of the commands called, in order, keeping only those in `only`. */
  order(only: readonly string[]): string[] {
    return this.calls.filter((c) => only.includes(c.cmd)).map((c) => c.cmd);
  }

  private finish(task: FakeTask, result: { success: boolean; reason?: string }): void {
    if (task.done) return;
    task.done = true;
    this.emit('task-finished', { id: task.id, success: result.success, ...(result.reason ? { reason: result.reason } : {}) });
  }

  private play(task: FakeTask, script: TaskScript): void {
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
    const task: FakeTask = { requested, id: script.returnId ?? requested, prompt, done: false };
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

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

/** Lets timers and pending promise callbacks run until `done()` holds (or gives up). */
export async function until(done: () => boolean, rounds = 200): Promise<void> {
  for (let i = 0; i < rounds && !done(); i++) await new Promise((r) => setTimeout(r, 0));
  if (!done()) throw new Error('condition never held');
}
