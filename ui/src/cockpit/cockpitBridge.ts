// The part of the command bridge the cockpit uses, as one object its owner can replace
// (the page uses the real one, from realBridge.ts; unit tests a scripted one).
import type { CommandMap, CommandName } from '../bridge';

export type Unlisten = () => void;

export interface CockpitBridge {
  invoke<K extends CommandName>(cmd: K, args: CommandMap[K]['args']): Promise<CommandMap[K]['result']>;
  /** Subscribes to a back-end event; may settle later than it returns. */
  listen<T>(event: string, handler: (payload: T) => void): Unlisten | Promise<Unlisten>;
}

/** Output events carry their bytes as a Uint8Array (binary frames), or as numbers when sent as JSON. */
export interface OutputPayload {
  id: string;
  data: Uint8Array | number[];
}

export interface TaskFinishedPayload {
  id: string;
  success: boolean;
  reason?: string;
}

export interface TokenUsagePayload {
  id: string;
  tokens: number;
  cost: number;
}

export function outputBytes(data: Uint8Array | number[]): Uint8Array {
  return data instanceof Uint8Array ? data : Uint8Array.from(data);
}
