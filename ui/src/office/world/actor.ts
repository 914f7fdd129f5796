// A character as the world moves it: its drawn record, where it is on the grid, and the plan
// of steps it is carrying out. What a character decides to do lives in its behaviour (see
// ../characters); how the steps move it lives in the world.

import type { Random } from '../engine/random';
import type { Liveliness } from '../types';
import type { SpotRegistry } from './spots';
import type {
  CharacterView, Elevator, Facing, Furniture, HeadIcon, HeldItem, Pose, Room, Spot,
} from './types';

export type Mode = 'work' | 'idle' | 'deliver' | 'leave';

export type Step =
  | {
      k: 'go';
      tx: number;
      ty: number;
      run: boolean;
      /** Where to end exactly (world pixels) and which way to face there. */
      ex?: number;
      ey?: number;
      face?: Facing;
      held?: HeldItem;
      planned: boolean;
      len: number;
      i: number;
    }
  | { k: 'enter'; spot: Spot; t: number; fx: number; fy: number }
  | { k: 'exit'; t: number; fx: number; fy: number }
  | {
      k: 'act';
      pose: Pose;
      held: HeldItem;
      dur: number;
      t: number;
      icon?: HeadIcon;
      busy?: Furniture;
      face?: Facing;
    }
  | {
      k: 'until';
      /** null: the character's rest pose, looked up every frame. */
      pose: Pose | null;
      held: HeldItem;
      min: number;
      max: number;
      t: number;
      done: () => boolean;
    }
  | { k: 'stall'; spot: Spot; dur: number; t: number; stage: 0 | 1 | 2 }
  | { k: 'elevOut'; elev: Elevator; appearAt: number; stage: 0 | 1 | 2 }
  | { k: 'elevIn'; elev: Elevator; stage: 0 | 1 }
  | { k: 'switch'; roomId: string; on: boolean; t: number; usedAt: number; toggled: boolean }
  | { k: 'do'; fn: () => void }
  | { k: 'remove' };

/** Steps that can be dropped at once; the others finish first. */
export const INTERRUPTIBLE: ReadonlySet<Step['k']> = new Set(['go', 'act', 'until', 'do']);

export interface Actor {
  readonly id: string;
  readonly view: CharacterView;
  /** The character's own random source (from its seed). */
  readonly rnd: Random;
  /** Walking speed factor and lateral lane offset (pixels). */
  readonly speed: number;
  readonly lane: number;
  /** Feet position without the walking offset. */
  px: number;
  py: number;
  offX: number;
  offY: number;
  /** Walking this frame, and along which axis (for the lane offset). */
  walking: boolean;
  walkHorizontal: boolean;
  /** The last tile reached. */
  tx: number;
  ty: number;
  mode: Mode;
  step: Step | null;
  queue: Step[];
  /** A non-interruptible step is running: drop the plan once it ends. */
  dropAfter: boolean;
  path: Int32Array;
  home: Spot | null;
  /** Standing place when no seat of the room is free. */
  overflow: { tx: number; ty: number } | null;
  homeCheckAt: number;
  /** The spot it is in (sat down on or stood at with `enter`). */
  at: Spot | null;
  /** Where the plan queued so far leaves the character (the spot it will be in, or none). */
  planAt: Spot | null;
  /** Spots reserved for the current outing. */
  temps: Set<string>;
  leaving: boolean;
  arriving: boolean;
  delivered: boolean;
  removed: boolean;
  missingSince: number;
  nextOuting: number;
  thinkAt: number;
  /** Id of the room whose light switch this character has claimed. */
  claim: string | null;
  /** The party (by its start) this character has cheered for. */
  cheered: number;
  reactUntil: number;
  reactPose: Pose;
  iconUntil: number;
  chatUntil: number;
  lastPose: Pose;
}

/** What a behaviour may ask of the world. */
export interface BehaviourHost {
  readonly now: number;
  readonly liveliness: Liveliness;
  readonly spots: SpotRegistry;
  actor(id: string): Actor | undefined;
  actors(): IterableIterator<Actor>;
  /** The present room the character belongs to (not a ghost, not gone). */
  roomOf(a: Actor): Room | undefined;
  /** Finds (and reserves) the character's home spot, or its overflow tile. */
  ensureHome(a: Actor): Spot | null;
  furniture(id: string): Furniture | undefined;
  /** Puts a step at the end of the plan. */
  push(a: Actor, step: Step): void;
  /** Steps: leave the current spot if any, walk to a spot and take it. */
  planToSpot(a: Actor, spot: Spot, run?: boolean): void;
  planToTile(a: Actor, tx: number, ty: number, opts?: { face?: Facing; held?: HeldItem; run?: boolean }): void;
  planExit(a: Actor): void;
  /** Turn the room's light on (claiming the switch); false when someone else holds it. */
  planLightOn(a: Actor, room: Room): boolean;
  /** The whole departure: switch off when last, walk to an elevator, ride away. */
  planLeave(a: Actor): void;
  /** A free walkable tile next to another character, best first. */
  tileBeside(a: Actor, other: Actor): { tx: number; ty: number } | null;
  /** The rest pose where the character is now. */
  restPose(a: Actor): { readonly pose: Pose; readonly held: HeldItem };
  /** Shows a "coins" or "chat" event to the engine. */
  emitCoins(a: Actor, amount: number): void;
  /** The pause before an idle character's next outing, by liveliness (ms). */
  outingPause(a: Actor): number;
  /** Whether the character counts as asleep (idle at home for more than ten minutes). */
  isSleepy(a: Actor): boolean;
}

/** A character's decisions: the mode its agent's status calls for and the plan it makes. */
export interface Behaviour {
  modeFor(a: Actor, host: BehaviourHost): Mode;
  /** Plans the next steps; false when there is nothing to do for now. */
  think(a: Actor, host: BehaviourHost): boolean;
}
