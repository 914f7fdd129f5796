// The part of the command bridge the cockpit uses, as one object its owner can replace
// (the page uses the real one, from realBridge.ts; unit tests a scripted one).
import type { CommandMap, CommandName, EventMap, EventName } from '../bridge';

export type Unlisten = () => void;

export interface CockpitBridge {
  invoke<K extends CommandName>(cmd: K, args: CommandMap[K]['args']): Promise<CommandMap[K]['result']>;
  /** Subscribes to a back-end event; may settle later than it returns. */
  listen<K extends EventName>(event: K, handler: (payload: EventMap[K]) => void): Unlisten | Promise<Unlisten>;
}

/** Output events carry their bytes as a Uint8Array (binary frames), or as numbers when sent as JSON. */
export function outputBytes(data: Uint8Array | number[]): Uint8Array {
  return data instanceof Uint8Array ? data : Uint8Array.from(data);
}

export function errorText(err: unknown): string {
  return err instanceof Error ? err.message : String(err);
}
