// A headless office with its social life, for the gatherings' tests and benchmark: a pilot and
// eight idle members in one room, a memory wallet store, a fixed seed.

import { mulberry32 } from '../engine/random';
import type { OfficeStatus } from '../types';
import { agent, room, snapshot, T0 } from '../world/testkit';
import { World } from '../world/world';
import { SocialLife, type SocialLifeOptions } from './gatherings';
import { WalletStore } from './wallets';

export const SIM_IDS = ['pilot', 'ana', 'bia', 'caio', 'duda', 'edu', 'fabi', 'gui', 'hel'] as const;

export interface Sim {
  world: World;
  wallets: WalletStore;
  social: SocialLife;
  /** One frame of `ms` (world clock), the social life advanced after the world. */
  frame(ms: number): void;
  /** A new snapshot in which one member's status changes (since now). */
  setStatus(id: string, status: OfficeStatus, since?: number): void;
  status(id: string): OfficeStatus;
}

export function makeSim(seed: number, opts: Partial<SocialLifeOptions> = {}, statusSince = T0): Sim {
  const store = new Map<string, string>();
  const wallets = new WalletStore({ read: (k) => store.get(k) ?? null, write: (k, v) => void store.set(k, v) }, T0);
  const world = new World({ random: mulberry32(seed), now: T0, wallets });
  world.setOptions({ liveliness: 'lively' });
  const social = new SocialLife(world, wallets, { random: mulberry32(seed ^ 0x5bd1e995), ...opts }).attach();
  const state = new Map<string, { status: OfficeStatus; since: number }>(SIM_IDS.map((id) => [id, { status: 'idle', since: statusSince }]));
  const apply = (): void => {
    const agents = SIM_IDS.map((id) => {
      const st = state.get(id)!;
      return agent(id, st.status, { statusSince: st.since, name: id[0]!.toUpperCase() + id.slice(1) });
    });
    world.applySnapshot(snapshot([room()], agents, world.now), world.now);
  };
  apply();
  const setStatus = (id: string, status: OfficeStatus, since = world.now): void => {
    state.set(id, { status, since });
    apply();
  };
  const status = (id: string): OfficeStatus => state.get(id)?.status ?? 'offline';
  let lastHouse = T0;
  const frame = (ms: number): void => {
    const now = world.now + ms;
    world.advance(ms / 1000, now);
    social.advance(now);
    if (now - lastHouse >= 1000) {
      lastHouse = now;
      social.housekeeping(now);
    }
    world.drainEvents();
  };
  return { world, wallets, social, frame, setStatus, status };
}
