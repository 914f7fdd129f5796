// A character as the world moves it: its drawn record, where it is on the grid, and the plan
// of steps it is carrying out. What a character decides to do lives in its behaviour (see
// ../characters); how the steps move it lives in the world.

import type { Random } from '../engine/random';
import type { Wallets } from '../characters/types';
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
      /** Idling between outings: colleagues may call the character away from it. */
      linger?: boolean;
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
  | {
      k: 'gather';
      /** The gathering's number; dropping the plan leaves it. */
      gathering: number;
      /** null: the character's rest pose. */
      pose: Pose | null;
      held: HeldItem;
      max: number;
      t: number;
      /** Set by the social life when the gathering lets the character go. */
      released: boolean;
    }
  | { k: 'do'; fn: () => void }
  | { k: 'remove' };

/** Steps that can be dropped at once; the others finish first. */
export const INTERRUPTIBLE: ReadonlySet<Step['k']> = new Set(['go', 'act', 'until', 'gather', 'do']);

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
  reactHeld: HeldItem | null;
  /** The gathering it belongs to, if any. */
  gathering: number | null;
  /** Came by elevator and has not yet been sent anywhere (walks, never runs, on its way in). */
  fresh: boolean;
  /** A failed outing is tried again no sooner than this. */
  retryAt: number;
  /** A drink carried back from an outing. */
  carry: HeldItem;
  /** End of the delivery bubble. */
  deliverUntil: number;
  iconUntil: number;
  chatUntil: number;
  lastPose: Pose;
}

/** What a behaviour may ask of the world. */
export interface BehaviourHost {
  readonly now: number;
  readonly liveliness: Liveliness;
  readonly spots: SpotRegistry;
  /** The coin store, when there is one; without it no credit is recorded. */
  readonly wallets: Wallets | undefined;
  /** The social life, once it is attached. */
  readonly social: SocialHooks | undefined;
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
  /** Credits a finished delivery (wallet and floating coins). */
  creditDelivery(a: Actor): void;
  /** Puts the character straight on a spot (sitting or standing there) or on a tile. */
  placeAtSpot(a: Actor, spot: Spot): void;
  placeAtTile(a: Actor, tx: number, ty: number): void;
  /** A random free tile of the reception's open floor. */
  receptionTile(a: Actor): { tx: number; ty: number };
  /** The pause before an idle character's next outing, by liveliness (ms). */
  outingPause(a: Actor): number;
  /** Whether the character counts as asleep (idle at home for more than ten minutes). */
  isSleepy(a: Actor): boolean;
}

/** What the social life offers characters (gatherings live there). */
export interface SocialHooks {
  /** Whether some colleague could join a gathering with this character now. */
  anyPartner(a: Actor): boolean;
  /** Starts or joins a gathering; false when none came about. */
  tryGathering(a: Actor): boolean;
  /** Whether a solo mirror gathering could be planned, and planning it. */
  canPlanMirror(a: Actor): boolean;
  soloMirror(a: Actor): boolean;
  /** The character's plan was dropped while it was in a gathering. */
  left(a: Actor, gathering: number): void;
  /** A gathering member's mode changed away from idle. */
  calledAway(a: Actor): void;
}

/** A character's decisions: the mode its agent's status calls for and the plan it makes. */
export interface Behaviour {
  modeFor(a: Actor, host: BehaviourHost): Mode;
  /** Plans the next steps; false when there is nothing to do for now. */
  think(a: Actor, host: BehaviourHost): boolean;
  /** Where a character of the very first snapshot starts (and what it does first). */
  place(a: Actor, host: BehaviourHost): void;
  /** The way back after an outing or a gathering; the plan is empty when called. */
  afterActivity(a: Actor, host: BehaviourHost): void;
}
