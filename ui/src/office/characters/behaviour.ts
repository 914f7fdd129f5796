// What the office's people do. The agent's status decides the mode (working at the desk, idle,
// handing in a result, leaving); idle time is a string of small outings drawn by weight and
// coloured by the person's traits. Everything random comes from the character's own source,
// so a squad replays the same day from the same seeds.

import type { Actor, Behaviour, BehaviourHost, Mode } from '../world/actor';
import type { Facing, HeadIcon, HeldItem, Pose, Room, Spot, SpotKind } from '../world/types';
import { hasTrait, personalityOf } from './personality';
import type { Personality, TraitId } from './types';

export type OutingKind =
  | 'coffee' | 'water' | 'bathroom' | 'lounge' | 'pingpong' | 'talk' | 'window' | 'shelf'
  | 'stretch' | 'arcade' | 'snack' | 'mirror' | 'phone';

export const OUTING_KINDS: readonly OutingKind[] = [
  'coffee', 'water', 'bathroom', 'lounge', 'pingpong', 'talk', 'window', 'shelf', 'stretch',
  'arcade', 'snack', 'mirror', 'phone',
];

export const OUTING_BASE: Readonly<Record<OutingKind, number>> = {
  coffee: 18, water: 12, bathroom: 8, lounge: 12, pingpong: 9, talk: 13, window: 7, shelf: 6,
  stretch: 8, arcade: 5, snack: 5, mirror: 3, phone: 6,
};

/** How each trait tilts the outing weights. */
export const OUTING_TRAITS: Readonly<Partial<Record<TraitId, Partial<Record<OutingKind, number>>>>> = {
  cafeina: { coffee: 3 },
  vaidade: { mirror: 5, bathroom: 1.3 },
  leitura: { shelf: 3, phone: 1.6, window: 1.2 },
  sonecas: { lounge: 2.5 },
  esporte: { stretch: 2.5, water: 1.5 },
  calma: { window: 2.5, stretch: 1.5 },
  games: { arcade: 3, phone: 1.4 },
  timidez: { window: 1.5, shelf: 1.5, phone: 1.5 },
  fofoca: { coffee: 1.4, phone: 1.4 },
  series: { phone: 1.5, lounge: 1.3 },
  economia: { snack: 0.4, water: 1.6 },
};

/** Ping-pong and talks need a partner: they only happen as gatherings. */
const NEVER_SOLO: ReadonlySet<OutingKind> = new Set(['pingpong', 'talk']);

/** The weight of each outing kind for these traits; 0 for the ones not available. */
export function outingWeights(traits: readonly TraitId[], available: (k: OutingKind) => boolean): Record<OutingKind, number> {
  const out = {} as Record<OutingKind, number>;
  for (const k of OUTING_KINDS) {
    let w = NEVER_SOLO.has(k) || !available(k) ? 0 : OUTING_BASE[k];
    for (const t of traits) w *= OUTING_TRAITS[t]?.[k] ?? 1;
    out[k] = w;
  }
  return out;
}

const LOUNGE_SEATS: readonly SpotKind[] = ['sofa', 'armchair', 'beanbag', 'cafe_seat', 'bench'];
const NAP_SEATS: readonly SpotKind[] = ['sofa', 'armchair', 'beanbag'];
const PHONE_SEATS: readonly SpotKind[] = ['beanbag', 'sofa', 'armchair', 'cafe_seat', 'bench'];
const FIRST_STANDS: readonly SpotKind[] = ['arcade', 'window', 'shelf', 'coffee', 'water', 'snack'];
const AFTER_STANDS: readonly SpotKind[] = ['arcade', 'window', 'shelf'];
/** Status unchanged this long (ms) while idle: the character dozes at its seat. */
export const SLEEPY_AFTER_MS = 600_000;
export const DELIVERY_COINS = 15;
/** Beyond this many tiles a working character runs home. */
const RUN_HOME_TILES = 12;

const between = (a: Actor, lo: number, hi: number): number => lo + (hi - lo) * a.rnd();

function facingTo(dx: number, dy: number): Facing {
  return Math.abs(dx) >= Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
}

function parentOf(a: Actor, host: BehaviourHost): Actor | undefined {
  const pid = a.view.info.parentId;
  return pid ? host.actor(pid) : undefined;
}

const present = (p: Actor | undefined): p is Actor => !!p && !p.leaving && !p.removed;

/** Idle with an unchanged status for more than ten minutes. */
export function idleTooLong(a: Actor, now: number): boolean {
  return a.mode === 'idle' && now - a.view.info.statusSince > SLEEPY_AFTER_MS;
}

/** Pure: the mode the agent's status calls for. */
export function modeFor(a: Actor, host: BehaviourHost): Mode {
  const info = a.view.info;
  if (a.leaving) return 'leave';
  const parent = parentOf(a, host);
  const parentHere = present(parent);
  if (info.kind === 'sub' && info.status === 'done') {
    // Handed in, or nobody to hand it to: off home.
    return !a.delivered && parentHere ? 'deliver' : 'leave';
  }
  if ((a.missingSince > 0 && host.now - a.missingSince >= 3000) || info.status === 'offline') return 'leave';
  if (info.status === 'done') return 'idle';
  if (info.kind === 'sub' && info.parentId && !parentHere) return 'leave';
  if (info.status === 'working') return 'work';
  return 'idle';
}

export class CharacterBehaviour implements Behaviour {
  modeFor(a: Actor, host: BehaviourHost): Mode {
    return modeFor(a, host);
  }

  think(a: Actor, host: BehaviourHost): boolean {
    const planned = this.decide(a, host);
    // Only the first trip after coming out of the elevator counts as arriving.
    a.fresh = false;
    return planned;
  }

  private decide(a: Actor, host: BehaviourHost): boolean {
    switch (a.mode) {
      case 'leave':
        host.planLeave(a);
        return true;
      case 'deliver':
        return this.deliver(a, host);
      case 'work':
        return this.goHome(a, host, true);
      case 'idle':
        return this.idle(a, host);
    }
  }

  // ------------------------------------------------------------- home

  /** The home spot, checking again for a free seat only now and then while standing. */
  private home(a: Actor, host: BehaviourHost): Spot | null {
    if (!a.home && a.overflow && host.now < a.homeCheckAt && host.roomOf(a)) return null;
    const home = host.ensureHome(a);
    if (!home && a.overflow) a.homeCheckAt = host.now + between(a, 1500, 12000);
    return home;
  }

  private goHome(a: Actor, host: BehaviourHost, working: boolean): boolean {
    const room = host.roomOf(a);
    if (!room) {
      this.home(a, host);
      // No room to go to: wait about the reception for a little while.
      const t = host.receptionTile(a);
      host.planToTile(a, t.tx, t.ty);
      host.push(a, { k: 'until', pose: null, held: 'none', min: 0, max: between(a, 800, 4000), t: 0, done: () => false });
      return true;
    }
    if (working && !room.lightOn && !room.switchClaim && room.listed) host.planLightOn(a, room);
    const home = this.home(a, host);
    if (home) {
      if (a.planAt !== home) {
        const far = Math.abs(home.tx - a.tx) + Math.abs(home.ty - a.ty) > RUN_HOME_TILES;
        host.planToSpot(a, home, working && far && !a.fresh);
      }
    } else if (a.overflow) {
      const { tx, ty } = a.overflow;
      if (a.tx !== tx || a.ty !== ty || a.planAt) host.planToTile(a, tx, ty, { face: facingCentre(room, tx, ty) });
    }
    return a.queue.length > 0;
  }

  // ------------------------------------------------------------- idle

  private idle(a: Actor, host: BehaviourHost): boolean {
    const now = host.now;
    // Someone with a question for the user waits at the desk, hand raised.
    if (a.view.info.waitingFor) return this.goHome(a, host, false);
    const home = this.home(a, host);
    const long = idleTooLong(a, now);
    if (home && a.at === home) {
      if (long || now < a.retryAt) return false; // asleep, or a failed outing waiting its turn
      return this.outingOrRetry(a, host);
    }
    if (long) return this.goHome(a, host, false);
    if (now < a.nextOuting || now < a.retryAt) return false;
    return this.outingOrRetry(a, host);
  }

  private outingOrRetry(a: Actor, host: BehaviourHost): boolean {
    if (this.outing(a, host)) return true;
    a.retryAt = host.now + between(a, 1000, 3000);
    return false;
  }

  /** Reserves a spot for the current outing; false when somebody else holds it. */
  private take(a: Actor, host: BehaviourHost, spot: Spot | undefined): spot is Spot {
    if (!spot || !host.spots.reserve(spot.id, a.id)) return false;
    a.temps.add(spot.id);
    return true;
  }

  private nearFree(a: Actor, host: BehaviourHost, kinds: readonly SpotKind[], filter?: (s: Spot) => boolean): Spot | undefined {
    const free: Spot[] = [];
    for (const k of kinds) for (const s of host.spots.ofKind(k)) if (host.spots.isFree(s.id, a.id) && (!filter || filter(s))) free.push(s);
    if (free.length === 0) return undefined;
    const d = (s: Spot): number => Math.abs(s.tx - a.tx) + Math.abs(s.ty - a.ty);
    free.sort((x, y) => d(x) - d(y));
    return free[Math.min(free.length, 3) > 1 ? Math.floor(a.rnd() * Math.min(free.length, 3)) : 0];
  }

  private randomFree(a: Actor, host: BehaviourHost, kinds: readonly SpotKind[]): Spot | undefined {
    const free: Spot[] = [];
    for (const k of kinds) for (const s of host.spots.ofKind(k)) if (host.spots.isFree(s.id, a.id)) free.push(s);
    return free.length > 0 ? free[Math.floor(a.rnd() * free.length)] : undefined;
  }

  private anyFree(a: Actor, host: BehaviourHost, kinds: readonly SpotKind[]): boolean {
    for (const k of kinds) for (const s of host.spots.ofKind(k)) if (host.spots.isFree(s.id, a.id)) return true;
    return false;
  }

  /** Which outings could start now. */
  available(a: Actor, host: BehaviourHost): (k: OutingKind) => boolean {
    return (k) => {
      switch (k) {
        case 'coffee': return this.anyFree(a, host, ['coffee']);
        case 'water': return this.anyFree(a, host, ['water']);
        case 'bathroom': return this.anyFree(a, host, ['stall']);
        case 'lounge': return this.anyFree(a, host, NAP_SEATS);
        case 'window': return this.anyFree(a, host, ['window']);
        case 'shelf': return this.anyFree(a, host, ['shelf']);
        case 'arcade': return this.anyFree(a, host, ['arcade']);
        case 'snack': return this.anyFree(a, host, ['snack']);
        case 'phone': return this.anyFree(a, host, PHONE_SEATS);
        case 'stretch': return true;
        // The mirror is a gathering of its own: only with a social life that can plan it.
        case 'mirror': return !!host.social && host.social.canPlanMirror(a);
        case 'pingpong':
        case 'talk': return false;
      }
    };
  }

  private outing(a: Actor, host: BehaviourHost): boolean {
    const p = personalityOf(a.view.seed);
    const social = host.social;
    if (social && social.anyPartner(a) && a.rnd() < 0.45 + 0.4 * p.sociability) {
      if (social.tryGathering(a)) return true;
    }
    const weights = outingWeights(p.traits, this.available(a, host));
    let total = 0;
    for (const k of OUTING_KINDS) total += weights[k];
    if (total <= 0) return false;
    let r = a.rnd() * total;
    let kind: OutingKind = 'stretch';
    for (const k of OUTING_KINDS) {
      if (weights[k] <= 0) continue;
      kind = k;
      r -= weights[k];
      if (r < 0) break;
    }
    return this.planOuting(a, host, kind, p);
  }

  private planOuting(a: Actor, host: BehaviourHost, kind: OutingKind, p: Personality): boolean {
    const act = (pose: Pose, held: HeldItem, dur: number, icon?: HeadIcon): void => {
      const step: Parameters<BehaviourHost['push']>[1] = { k: 'act', pose, held, dur, t: 0 };
      if (icon) step.icon = icon;
      host.push(a, step);
    };
    const chance = (pr: number): boolean => a.rnd() < pr;
    switch (kind) {
      case 'coffee': {
        const spot = this.nearFree(a, host, ['coffee']);
        if (!this.take(a, host, spot)) return false;
        host.planToSpot(a, spot);
        const machine = spot.furnitureId ? host.furniture(spot.furnitureId) : undefined;
        host.push(a, { k: 'act', pose: 'use', held: 'none', dur: 1900, t: 0, icon: 'coffee', ...(machine ? { busy: machine } : {}) });
        act('drink', 'coffee', 2600);
        if (chance(0.45)) {
          const chair = host.spots.findFree('cafe_seat', a.id, { near: { tx: spot.tx, ty: spot.ty }, filter: (s) => s.areaId === spot.areaId });
          if (this.take(a, host, chair)) {
            host.planToSpot(a, chair);
            act('sit', 'coffee', between(a, 6000, 15000));
          }
        }
        a.carry = 'coffee';
        break;
      }
      case 'water': {
        const spot = this.nearFree(a, host, ['water']);
        if (!this.take(a, host, spot)) return false;
        host.planToSpot(a, spot);
        act('use', 'none', 1000);
        act('drink', 'water', 2500);
        a.carry = chance(0.4) ? 'water' : 'none';
        break;
      }
      case 'bathroom': {
        const stall = this.nearFree(a, host, ['stall']);
        if (!this.take(a, host, stall)) return false;
        host.planToTile(a, stall.tx, stall.ty, { face: stall.facing });
        host.push(a, { k: 'stall', spot: stall, dur: between(a, 5000, 12000), t: 0, stage: 0 });
        host.push(a, { k: 'do', fn: () => {
          host.spots.release(stall.id, a.id);
          a.temps.delete(stall.id);
        } });
        const sink = host.spots.findFree('sink', a.id, { near: { tx: stall.tx, ty: stall.ty }, filter: (s) => s.areaId === stall.areaId });
        if (this.take(a, host, sink)) {
          host.planToSpot(a, sink);
          act('use', 'none', 2200);
        }
        a.carry = 'none';
        break;
      }
      case 'lounge': {
        const seat = this.nearFree(a, host, NAP_SEATS);
        if (!this.take(a, host, seat)) return false;
        host.planToSpot(a, seat);
        if (chance(hasTrait(p, 'sonecas') ? 0.7 : 0.25)) {
          act('sit', 'none', between(a, 3000, 6000));
          act('sleep', 'none', between(a, 8000, 16000), 'zzz');
        } else {
          const music = chance(0.3);
          act('sit', 'none', between(a, 9000, 22000), music ? 'music' : undefined);
        }
        a.carry = 'none';
        break;
      }
      case 'window': {
        const room = host.roomOf(a);
        const board = chance(0.35) && room
          ? host.spots.findFree('whiteboard', a.id, { filter: (s) => s.areaId === room.area.id })
          : undefined;
        const dur = between(a, 5000, 10000);
        const icon = chance(0.3) ? 'idea' : undefined;
        if (this.take(a, host, board)) {
          host.planToSpot(a, board);
          act('read', 'papers', dur, icon);
        } else {
          const spot = this.nearFree(a, host, ['window']);
          if (!this.take(a, host, spot)) return false;
          host.planToSpot(a, spot);
          act('stand', 'none', dur, icon);
        }
        a.carry = 'none';
        break;
      }
      case 'shelf': {
        const spot = this.nearFree(a, host, ['shelf']);
        if (!this.take(a, host, spot)) return false;
        host.planToSpot(a, spot);
        act('read', 'book', between(a, 5000, 9000));
        a.carry = 'none';
        break;
      }
      case 'stretch': {
        const home = a.home;
        if (home) host.planToSpot(a, home);
        host.planExit(a);
        host.push(a, { k: 'act', pose: 'stretch', held: 'none', dur: 2600, t: 0, face: 'down' });
        if (home) host.planToSpot(a, home);
        host.push(a, { k: 'do', fn: () => { a.nextOuting = host.now + host.outingPause(a); } });
        // Back at the desk the next outing waits its pause.
        if (home) host.push(a, { k: 'until', pose: null, held: 'none', min: 0, max: Infinity, t: 0, done: () => host.now >= a.nextOuting });
        return true;
      }
      case 'arcade': {
        const spot = this.nearFree(a, host, ['arcade']);
        if (!this.take(a, host, spot)) return false;
        host.planToSpot(a, spot);
        const dur = between(a, 6000, 12000);
        act('use', 'none', dur, chance(0.4) ? 'star' : undefined);
        a.carry = 'none';
        break;
      }
      case 'snack': {
        // The vending machine mostly, now and then the fridge (when it is free).
        const fridge = chance(0.6) ? undefined : this.nearFree(a, host, ['fridge']);
        let spot: Spot | undefined = fridge;
        if (!this.take(a, host, spot)) {
          spot = this.nearFree(a, host, ['snack']);
          if (!this.take(a, host, spot)) return false;
        }
        host.planToSpot(a, spot);
        act('use', 'none', 1600);
        act('stand', 'none', 900);
        a.carry = 'none';
        break;
      }
      case 'phone': {
        const seat = this.nearFree(a, host, PHONE_SEATS);
        if (!this.take(a, host, seat)) return false;
        host.planToSpot(a, seat);
        act('read', 'phone', between(a, 8000, 18000));
        a.carry = 'none';
        break;
      }
      case 'mirror':
        return !!host.social && host.social.soloMirror(a);
      case 'pingpong':
      case 'talk':
        return false;
    }
    host.push(a, { k: 'do', fn: () => this.afterActivity(a, host) });
    return true;
  }

  afterActivity(a: Actor, host: BehaviourHost): void {
    for (const id of [...a.temps]) {
      if (a.at?.id === id) continue;
      host.spots.release(id, a.id);
      a.temps.delete(id);
    }
    const carry = a.carry;
    a.carry = 'none';
    if (a.mode === 'idle' && !a.view.info.waitingFor) {
      const seat = this.randomFree(a, host, LOUNGE_SEATS);
      if (this.take(a, host, seat)) {
        host.planToSpot(a, seat);
        const keep = seat.kind === 'cafe_seat' || seat.kind === 'sofa' ? carry : 'none';
        host.push(a, { k: 'act', pose: 'sit', held: keep, dur: between(a, 6000, 18000), t: 0, linger: true });
      } else {
        const stand = this.randomFree(a, host, AFTER_STANDS);
        if (this.take(a, host, stand)) {
          host.planToSpot(a, stand);
          const shelf = stand.kind === 'shelf';
          host.push(a, { k: 'act', pose: shelf ? 'read' : 'stand', held: shelf ? 'book' : 'none', dur: between(a, 4000, 9000), t: 0, linger: true });
        }
      }
      host.push(a, { k: 'do', fn: () => { a.nextOuting = host.now + between(a, 800, 3000); } });
      return;
    }
    const home = this.home(a, host);
    if (home) host.planToSpot(a, home);
    else if (a.overflow) {
      const room = host.roomOf(a);
      host.planToTile(a, a.overflow.tx, a.overflow.ty, room ? { face: facingCentre(room, a.overflow.tx, a.overflow.ty) } : {});
    }
    host.push(a, { k: 'do', fn: () => { a.nextOuting = host.now + host.outingPause(a); } });
  }

  // ------------------------------------------------------------- delivery

  private deliver(a: Actor, host: BehaviourHost): boolean {
    const parent = parentOf(a, host);
    if (!present(parent)) {
      a.delivered = true;
      return false;
    }
    const held: HeldItem = a.rnd() < 0.5 ? 'papers' : 'box';
    const beside = host.tileBeside(a, parent);
    if (beside) host.planToTile(a, beside.tx, beside.ty, { held });
    else host.planExit(a);
    host.push(a, {
      k: 'do',
      fn: () => {
        const now = host.now;
        a.view.facing = facingTo(parent.px - a.px, parent.py - a.py);
        a.view.delivering = true;
        a.deliverUntil = now + 3000;
        a.view.icon = 'box';
        a.iconUntil = now + 2800;
        if (!parent.removed) {
          parent.view.icon = a.rnd() < 0.5 ? 'heart' : 'check';
          parent.iconUntil = now + 2800;
        }
      },
    });
    host.push(a, { k: 'act', pose: 'talk', held, dur: 2700, t: 0 });
    host.push(a, {
      k: 'do',
      fn: () => {
        a.delivered = true;
        host.creditDelivery(a);
      },
    });
    return true;
  }

  // ------------------------------------------------------------- first snapshot

  place(a: Actor, host: BehaviourHost): void {
    const now = host.now;
    const home = host.ensureHome(a);
    const room = host.roomOf(a);
    if (a.mode === 'work' || a.view.info.waitingFor) {
      if (home) host.placeAtSpot(a, home);
      else if (a.overflow) {
        host.placeAtTile(a, a.overflow.tx, a.overflow.ty);
        if (room) a.view.facing = facingCentre(room, a.overflow.tx, a.overflow.ty);
      } else {
        const t = host.receptionTile(a);
        host.placeAtTile(a, t.tx, t.ty);
      }
      a.nextOuting = now + 5000 + host.outingPause(a) * a.rnd();
      return;
    }
    // The next outing is known from the start: the stay, then 1–3 s.
    const stay = (dur: number): number => (a.nextOuting = now + dur + between(a, 1000, 3000));
    const seat = this.randomFree(a, host, LOUNGE_SEATS);
    if (this.take(a, host, seat)) {
      host.placeAtSpot(a, seat);
      const held: HeldItem = seat.kind === 'cafe_seat' ? 'coffee' : 'none';
      const dur = between(a, 6000, 16000);
      host.push(a, { k: 'act', pose: 'sit', held, dur, t: 0, linger: true });
      stay(dur);
      return;
    }
    const stand = this.randomFree(a, host, FIRST_STANDS);
    if (this.take(a, host, stand)) {
      host.placeAtSpot(a, stand);
      const pose: Pose = stand.kind === 'shelf' ? 'read' : stand.kind === 'arcade' ? 'use' : 'stand';
      const dur = between(a, 4000, 10000);
      host.push(a, { k: 'act', pose, held: stand.kind === 'shelf' ? 'book' : 'none', dur, t: 0, linger: true });
      stay(dur);
      return;
    }
    const t = host.receptionTile(a);
    host.placeAtTile(a, t.tx, t.ty);
    stay(0);
  }
}

/** Which way to face from a tile to look at the middle of the room. */
export function facingCentre(room: Room, tx: number, ty: number): Facing {
  const r = room.area.rect;
  return facingTo(r.x + r.w / 2 - (tx + 0.5), r.y + r.h / 2 - (ty + 0.5));
}
