// The cockpit's bridge over the page's real connection to the back end.
import { invoke, listen } from '../bridge';
import type { CockpitBridge } from './cockpitBridge';

export const realBridge: CockpitBridge = {
  invoke: (cmd, args) => (invoke as (c: string, a: object) => Promise<never>)(cmd, args),
  listen: (event, handler) => listen(event, handler),
};
