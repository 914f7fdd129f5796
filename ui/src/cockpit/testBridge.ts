// A scripted stand-in for the command bridge in unit tests: records every call, answers
// from per-command handlers (or leaves the call pending for the test to settle), and lets
// the test play the back end's events.
import type { CockpitBridge, Unlisten } from './cockpitBridge';

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
}

interface Deferred {
  resolve: (value: unknown) => void;
  reject: (error: Error) => void;
}

export class ScriptedBridge implements CockpitBridge {
  readonly calls: RecordedCall[] = [];
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private readonly handlers = new Map<string, (args: Record<string, unknown>) => unknown>();
  private readonly held = new Map<string, Deferred[]>();
  /** Commands whose calls stay pending until settled with resolveNext/rejectNext. */
  readonly hold = new Set<string>();

  answer(cmd: string, handler: (args: Record<string, unknown>) => unknown): void {
    this.handlers.set(cmd, handler);
  }

  invoke = ((cmd: string, args: Record<string, unknown>) => {
    this.calls.push({ cmd, args });
    if (this.hold.has(cmd)) {
      return new Promise<unknown>((resolve, reject) => {
        const list = this.held.get(cmd) ?? [];
        list.push({ resolve, reject });
        this.held.set(cmd, list);
      });
    }
    const handler = this.handlers.get(cmd);
    try {
      return Promise.resolve(handler ? handler(args) : null);
    } catch (err) {
      return Promise.reject(err);
    }
  }) as CockpitBridge['invoke'];

  listen<T>(event: string, handler: (payload: T) => void): Unlisten {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const h = handler as (payload: unknown) => void;
    set.add(h);
    return () => set.delete(h);
  }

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
}

/** Lets pending promise callbacks run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}
