// The bridge port over the page's real connection to the back end.
import { invoke, listen } from './index';
import type { BridgePort } from './port';

export const pageBridge: BridgePort = {
  invoke: (cmd, args) => (invoke as (c: string, a: object) => Promise<never>)(cmd, args),
  listen: (event, handler) => listen(event, handler),
};
