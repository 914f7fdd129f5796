// The bridge as one object its owner hands in: the page passes the real connection
// (pageBridge.ts), unit tests a fake (fakeBridge.ts). Commands are typed by the back end's
// table, as the module-level `invoke` is.
import type { CommandMap, CommandName } from './commands.gen';

export type Unlisten = () => void;

export interface BridgePort {
  invoke<K extends CommandName>(cmd: K, args: CommandMap[K]['args']): Promise<CommandMap[K]['result']>;
  /** Subscribes to a back-end event; may settle later than it returns. */
  listen<T>(event: string, handler: (payload: T) => void): Unlisten | Promise<Unlisten>;
}
