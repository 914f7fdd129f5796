// The bridge as one object its owner hands in: the page passes the real connection
// (pageBridge.ts), unit tests a fake (fakeBridge.ts). Commands are typed by the back end's
// table and events by its event table, as the module-level `invoke` and `listen` are.
import type { CommandMap, CommandName } from './commands.gen';
import type { EventMap, EventName } from './events.gen';

export type Unlisten = () => void;

export interface BridgePort {
  invoke<K extends CommandName>(cmd: K, args: CommandMap[K]['args']): Promise<CommandMap[K]['result']>;
  /** Subscribes to a back-end event; may settle later than it returns. */
  listen<K extends EventName>(event: K, handler: (payload: EventMap[K]) => void): Unlisten | Promise<Unlisten>;
}
