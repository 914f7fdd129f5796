// A plain behaviour for the office's people until their full routine lands: working agents
// sit and type at their home desk, idle ones make a small outing now and then, finished
// members hand their result to the pilot and go home by elevator.

import type { Actor, Behaviour, BehaviourHost, Mode } from '../world/actor';
import type { Spot, SpotKind } from '../world/types';

interface Outing {
  kind: SpotKind;
  weight: number;
  /** ms spent there, from … to. */
  stay: [number, number];
  plan: 'use' | 'drink' | 'sit' | 'stand' | 'read' | 'stall';
}

const OUTINGS: readonly Outing[] = [
  { kind: 'coffee', weight: 18, stay: [1900, 1900], plan: 'drink' },
  { kind: 'water', weight: 12, stay: [1000, 1000], plan: 'drink' },
  { kind: 'stall', weight: 8, stay: [5000, 12000], plan: 'stall' },
  { kind: 'sofa', weight: 5, stay: [9000, 22000], plan: 'sit' },
  { kind: 'armchair', weight: 4, stay: [9000, 22000], plan: 'sit' },
  { kind: 'beanbag', weight: 3, stay: [9000, 22000], plan: 'sit' },
  { kind: 'window', weight: 7, stay: [5000, 10000], plan: 'stand' },
  { kind: 'whiteboard', weight: 3, stay: [5000, 10000], plan: 'read' },
  { kind: 'shelf', weight: 6, stay: [5000, 9000], plan: 'read' },
];

const between = (a: Actor, [lo, hi]: [number, number]): number => lo + (hi - lo) * a.rnd();

function parentOf(a: Actor, host: BehaviourHost): Actor | undefined {
  const pid = a.view.info.parentId;
  return pid ? host.actor(pid) : undefined;
}

function homeBound(a: Actor): boolean {
  return a.view.info.status === 'working' || !!a.view.info.waitingFor;
}

export class StandInBehaviour implements Behaviour {
  modeFor(a: Actor, host: BehaviourHost): Mode {
    const info = a.view.info;
    if (a.leaving) return 'leave';
    const parent = parentOf(a, host);
    const parentHere = !!parent && !parent.leaving && !parent.removed;
    if (info.kind === 'sub' && info.status === 'done') return !a.delivered && parentHere ? 'deliver' : 'leave';
    if ((a.missingSince > 0 && host.now - a.missingSince >= 3000) || info.status === 'offline') return 'leave';
    if (info.status === 'done') return 'idle';
    if (info.kind === 'sub' && info.parentId && !parentHere) return 'leave';
    if (info.status === 'working') return 'work';
    return 'idle';
  }

  think(a: Actor, host: BehaviourHost): boolean {
    switch (a.mode) {
      case 'leave':
        host.planLeave(a);
        return true;
      case 'deliver':
        return this.deliver(a, host);
      case 'work':
        return this.goHome(a, host, true);
      case 'idle': {
        if (!homeBound(a)) {
          if (host.now >= a.nextOuting && !host.isSleepy(a) && this.outing(a, host)) return true;
          // Sitting somewhere else (put there after a pause, say): stay until the next outing.
          const home = host.ensureHome(a);
          if (a.planAt && a.planAt !== home && host.now < a.nextOuting) {
            host.push(a, { k: 'until', pose: null, held: 'none', min: 0, max: Infinity, t: 0, done: () => host.now >= a.nextOuting });
            return true;
          }
        }
        return this.goHome(a, host, false);
      }
    }
  }

  /** Home, and stay there: typing, raising a hand or just sitting, until something changes. */
  private goHome(a: Actor, host: BehaviourHost, working: boolean): boolean {
    const room = host.roomOf(a);
    if (working && room && !room.lightOn && !room.switchClaim && room.listed) host.planLightOn(a, room);
    const home = host.ensureHome(a);
    const idleUntilOuting = (): boolean => !homeBound(a) && host.now >= a.nextOuting && !host.isSleepy(a);
    if (home) {
      if (a.planAt !== home) host.planToSpot(a, home, working && Math.abs(home.tx - a.tx) + Math.abs(home.ty - a.ty) > 12 && !a.arriving);
      // Back from an outing whose pause ran out on the way: a full pause at the desk first.
      if (!working) {
        host.push(a, {
          k: 'do',
          fn: () => {
            if (a.nextOuting <= host.now) a.nextOuting = host.now + host.outingPause(a);
          },
        });
      }
      host.push(a, { k: 'until', pose: null, held: 'none', min: 0, max: Infinity, t: 0, done: idleUntilOuting });
      return true;
    }
    if (a.overflow) {
      const { tx, ty } = a.overflow;
      if (a.tx !== tx || a.ty !== ty || a.planAt) host.planToTile(a, tx, ty);
      // Look for a free seat again in a while.
      host.push(a, { k: 'until', pose: null, held: 'none', min: 0, max: 1500 + 10500 * a.rnd(), t: 0, done: idleUntilOuting });
      return true;
    }
    return false;
  }

  private outing(a: Actor, host: BehaviourHost): boolean {
    const room = host.roomOf(a);
    const available: Array<{ o: Outing; spot: Spot }> = [];
    let total = 0;
    for (const o of OUTINGS) {
      const spot = host.spots.findFree(o.kind, a.id, {
        near: { tx: a.tx, ty: a.ty },
        random: a.rnd,
        // The whiteboard of one's own room only.
        filter: o.kind === 'whiteboard' ? (s) => !!room && s.areaId === room.area.id : undefined,
      });
      if (!spot) continue;
      available.push({ o, spot });
      total += o.weight;
    }
    a.nextOuting = host.now + host.outingPause(a);
    if (total === 0) return false;
    let r = a.rnd() * total;
    let choice = available[available.length - 1]!;
    for (const c of available) {
      r -= c.o.weight;
      if (r < 0) {
        choice = c;
        break;
      }
    }
    const { o, spot } = choice;
    if (!host.spots.reserve(spot.id, a.id)) return false;
    a.temps.add(spot.id);
    const stay = between(a, o.stay);
    const furniture = spot.furnitureId;
    if (o.plan === 'stall') {
      host.planToTile(a, spot.tx, spot.ty, { face: spot.facing });
      host.push(a, { k: 'stall', spot, dur: stay, t: 0, stage: 0 });
      // Then wash one's hands at a free sink nearby.
      const sink = host.spots.findFree('sink', a.id, { near: { tx: spot.tx, ty: spot.ty }, filter: (s) => s.areaId === spot.areaId });
      if (sink && host.spots.reserve(sink.id, a.id)) {
        a.temps.add(sink.id);
        host.planToSpot(a, sink);
        host.push(a, { k: 'act', pose: 'use', held: 'none', dur: 2200, t: 0 });
      }
    } else {
      host.planToSpot(a, spot);
      if (o.plan === 'drink') {
        const held = o.kind === 'coffee' ? 'coffee' : 'water';
        const busy = furniture ? host.furniture(furniture) : undefined;
        host.push(a, { k: 'act', pose: 'use', held: 'none', dur: stay, t: 0, busy, icon: o.kind === 'coffee' ? 'coffee' : undefined });
        host.push(a, { k: 'act', pose: 'drink', held, dur: o.kind === 'coffee' ? 2600 : 2500, t: 0 });
      } else if (o.plan === 'read') {
        host.push(a, { k: 'act', pose: 'read', held: o.kind === 'shelf' ? 'book' : 'papers', dur: stay, t: 0 });
      } else {
        host.push(a, { k: 'act', pose: o.plan === 'sit' ? 'sit' : 'stand', held: 'none', dur: stay, t: 0 });
      }
    }
    host.push(a, {
      k: 'do',
      fn: () => {
        for (const id of a.temps) if (a.at?.id !== id) host.spots.release(id, a.id);
        a.nextOuting = host.now + host.outingPause(a);
      },
    });
    return true;
  }

  private deliver(a: Actor, host: BehaviourHost): boolean {
    const parent = parentOf(a, host);
    if (!parent) {
      a.delivered = true;
      return false;
    }
    const beside = host.tileBeside(a, parent);
    const held = a.rnd() < 0.5 ? 'papers' : 'box';
    if (beside) host.planToTile(a, beside.tx, beside.ty, { held });
    else host.planExit(a);
    host.push(a, {
      k: 'do',
      fn: () => {
        const dx = parent.px - a.px;
        const dy = parent.py - a.py;
        a.view.facing = Math.abs(dx) > Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
        a.view.delivering = true;
        const now = host.now;
        a.view.icon = 'box';
        a.iconUntil = now + 2800;
        if (!parent.removed) {
          parent.view.icon = parent.rnd() < 0.5 ? 'heart' : 'check';
          parent.iconUntil = now + 2800;
        }
      },
    });
    host.push(a, { k: 'act', pose: 'talk', held, dur: 3000, t: 0 });
    host.push(a, {
      k: 'do',
      fn: () => {
        a.view.delivering = false;
        a.delivered = true;
        host.emitCoins(a, 15);
      },
    });
    return true;
  }
}
