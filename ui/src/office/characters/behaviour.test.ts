import { describe, expect, it } from 'vitest';

import { mulberry32 } from '../engine/random';
import type { OfficeStatus, SnapshotAgent } from '../types';
import type { Actor, BehaviourHost, SocialHooks } from '../world/actor';
import { agent, room, snapshot, T0 } from '../world/testkit';
import { World } from '../world/world';
import { CharacterOps } from './api';
import { modeFor, OUTING_BASE, OUTING_KINDS, outingWeights } from './behaviour';
import type { OutingKind } from './behaviour';
import { personalityOf } from './personality';
import type { TraitId, WalletEntry, Wallets } from './types';

function runUntil(w: World, until: number, each?: (now: number) => void): void {
  for (let now = w.now + 100; now <= until; now += 100) {
    w.advance(0.1, now);
    each?.(now);
  }
}

/** Records what the world asks of the coin store. */
class RecordingWallets implements Wallets {
  calls: string[] = [];
  arrive(id: string, _name: string, kind: 'main' | 'sub'): void {
    this.calls.push(`arrive ${id} ${kind}`);
  }
  touch(): void {}
  creditDelivery(id: string, title: string): void {
    this.calls.push(`deliver ${id} ${title}`);
  }
  coins(): number {
    return 0;
  }
  entry(): WalletEntry | undefined {
    return undefined;
  }
}

describe('mode from status', () => {
  type Row = [string, Partial<Actor> & { status: OfficeStatus; kind?: 'main' | 'sub' }, 'present' | 'leaving' | 'gone' | 'none', string];
  const rows: Row[] = [
    ['already leaving', { status: 'working', leaving: true }, 'present', 'leave'],
    ['sub done, parent here', { status: 'done' }, 'present', 'deliver'],
    ['sub done, delivered', { status: 'done', delivered: true }, 'present', 'leave'],
    ['sub done, parent leaving', { status: 'done' }, 'leaving', 'leave'],
    ['missing for 3 s', { status: 'working', missingSince: T0 - 3000 }, 'present', 'leave'],
    ['missing for 2.9 s', { status: 'working', missingSince: T0 - 2900 }, 'present', 'work'],
    ['offline', { status: 'offline' }, 'present', 'leave'],
    ['pilot done', { status: 'done', kind: 'main' }, 'none', 'idle'],
    ['sub working, parent gone', { status: 'working' }, 'gone', 'leave'],
    ['sub working, parent leaving', { status: 'working' }, 'leaving', 'leave'],
    ['working', { status: 'working' }, 'present', 'work'],
    ['waiting', { status: 'waiting' }, 'present', 'idle'],
    ['idle pilot', { status: 'idle', kind: 'main' }, 'none', 'idle'],
  ];
  it.each(rows)('%s', (_name, row, parent, expected) => {
    const kind = row.kind ?? 'sub';
    const info: SnapshotAgent = agent(kind === 'main' ? 'pilot' : 'a', row.status);
    const a = { leaving: false, delivered: false, missingSince: 0, ...row, view: { info } } as unknown as Actor;
    const pilot = { leaving: parent === 'leaving', removed: false } as Actor;
    const host = { now: T0, actor: (id: string) => (id === 'pilot' && (parent === 'present' || parent === 'leaving') ? pilot : undefined) } as unknown as BehaviourHost;
    expect(modeFor(a, host)).toBe(expected);
  });
});

describe('outing weights', () => {
  const all = (): boolean => true;
  const base = (over: Partial<Record<OutingKind, number>>): Record<OutingKind, number> => ({ ...OUTING_BASE, pingpong: 0, talk: 0, ...over });
  const cases: Array<[string, TraitId[], (k: OutingKind) => boolean, Record<OutingKind, number>]> = [
    ['no traits', [], all, base({})],
    ['coffee lover and gossip', ['cafeina', 'fofoca'], all, base({ coffee: 18 * 3 * 1.4, phone: 6 * 1.4 })],
    ['shy gamer who reads', ['leitura', 'timidez', 'games'], all,
      base({ shelf: 6 * 3 * 1.5, phone: 6 * 1.6 * 1.5 * 1.4, window: 7 * 1.2 * 1.5, arcade: 15 })],
    ['thrifty, no snack machine free', ['economia'], (k) => k !== 'snack', base({ snack: 0, water: 12 * 1.6 })],
    ['vain and calm, no mirror', ['vaidade', 'calma'], (k) => k !== 'mirror',
      base({ mirror: 0, bathroom: 8 * 1.3, window: 7 * 2.5, stretch: 8 * 1.5 })],
    ['sleepy fan of series', ['sonecas', 'series'], all, base({ lounge: 12 * 2.5 * 1.3, phone: 6 * 1.5 })],
    ['sporty', ['esporte'], all, base({ stretch: 20, water: 18 })],
  ];
  it.each(cases)('%s', (_name, traits, available, expected) => {
    const got = outingWeights(traits, available);
    for (const k of OUTING_KINDS) expect(got[k], k).toBeCloseTo(expected[k], 9);
  });
});

describe('routine in the world', () => {
  it('seats a full room by rank, then stools and nooks, then stands, then on scored tiles facing the middle', () => {
    const w = new World({ random: mulberry32(5), now: T0 });
    const names = Array.from({ length: 18 }, (_, i) => `m${i}`);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), ...names.map((n) => agent(n, 'working'))]), T0);
    const area = w.rooms.get('/workspace')!.area;
    const homes = names.map((n) => w.actor(n)!.home);
    const order = ['desk', 'stool', 'nook', 'stand'];
    const seated = homes.filter((h) => h !== null);
    // Kinds never go backwards, desks by rank (the pilot holds rank 0).
    const kindIdx = seated.map((h) => order.indexOf(h!.kind));
    expect([...kindIdx].sort((x, y) => x - y)).toEqual(kindIdx);
    const ranks = seated.filter((h) => h!.kind === 'desk').map((h) => h!.rank);
    expect(ranks).toEqual([1, 2, 3, 4, 5]);
    expect(w.actor('pilot')!.home!.rank).toBe(0);
    const free = area.spots.filter((s) => order.includes(s.kind) && !w.spots.ownerOf(s.id));
    expect(free).toEqual([]);
    // The last one without a seat took the best tile by the score, give or take its random part.
    const last = [...names].reverse().map((n) => w.actor(n)!).find((a) => !a.home)!;
    expect(last.overflow).not.toBeNull();
    const { grid, width } = w.building;
    const wall = (x: number, y: number): boolean => grid[y * width + x] === 0;
    const occupied = (x: number, y: number): boolean =>
      [...w.actors()].some((o) => o !== last && ((o.tx === x && o.ty === y) || (o.overflow?.tx === x && o.overflow.ty === y)));
    const r = area.rect;
    const door = area.door!;
    const spotTiles = new Set(area.spots.map((s) => `${s.tx},${s.ty}`));
    const score = (x: number, y: number): number => {
      let s = 0;
      if (wall(x, y - 1) || wall(x, y + 1)) s += 2;
      if (wall(x - 1, y) || wall(x + 1, y)) s += 1;
      if ((wall(x, y - 1) && wall(x, y + 1)) || (wall(x - 1, y) && wall(x + 1, y))) s -= 3;
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]] as const) if (occupied(x + dx, y + dy)) s -= 3;
      return s - 0.05 * (x + y); // measured from where a new character starts, tile (0, 0)
    };
    let best = -Infinity;
    for (let y = r.y + 2; y <= r.y + 10; y++) {
      for (let x = r.x + 1; x <= r.x + 14; x++) {
        if (grid[y * width + x] !== 1 || spotTiles.has(`${x},${y}`) || occupied(x, y)) continue;
        if (x >= door.x - 1 && x <= door.x + door.w && y >= door.y - 1 && y <= door.y + door.h) continue;
        best = Math.max(best, score(x, y));
      }
    }
    const got = score(last.overflow!.tx, last.overflow!.ty);
    expect(got).toBeGreaterThan(best - 0.8 - 1e-9);
    const cx = r.x + r.w / 2;
    const cy = r.y + r.h / 2;
    const dx = cx - (last.tx + 0.5);
    const dy = cy - (last.ty + 0.5);
    const facing = Math.abs(dx) >= Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
    expect(last.view.facing).toBe(facing);
  });

  it('places the first squad: workers at their seats, idle people on lounge seats, then at machines and windows, then in the reception', () => {
    const w = new World({ random: mulberry32(6), now: T0 });
    const idle = Array.from({ length: 60 }, (_, i) => agent(`i${i}`, 'idle'));
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), ...idle]), T0);
    const p = w.actor('pilot')!;
    expect([p.at, p.view.seated, p.nextOuting >= T0 + 5000]).toEqual([p.home, true, true]);
    const lounge = ['sofa', 'armchair', 'beanbag', 'cafe_seat', 'bench'];
    const stands = ['arcade', 'window', 'shelf', 'coffee', 'water', 'snack'];
    const phase = (id: string): number => {
      const a = w.actor(id)!;
      if (!a.at) return 2;
      expect(w.spots.ownerOf(a.at.id)).toBe(id);
      if (lounge.includes(a.at.kind)) return 0;
      expect(stands).toContain(a.at.kind);
      return 1;
    };
    const phases = idle.map((g) => phase(g.id));
    // Lounge seats until none is free, then standing places, then the reception floor.
    expect([...phases].sort()).toEqual(phases);
    expect(new Set(phases)).toEqual(new Set([0, 1, 2]));
    const freeLounge = lounge.flatMap((k) => w.spots.ofKind(k as never)).filter((s) => !w.spots.ownerOf(s.id));
    expect(freeLounge).toEqual([]);
    runUntil(w, T0 + 200);
    for (const g of idle) {
      const a = w.actor(g.id)!;
      const kind = a.at?.kind;
      if (kind === 'cafe_seat') expect([a.view.pose, a.view.held]).toEqual(['sit', 'coffee']);
      else if (kind === 'shelf') expect([a.view.pose, a.view.held]).toEqual(['read', 'book']);
      else if (kind === 'arcade') expect(a.view.pose).toBe('use');
      else if (!a.at) {
        expect(a.tx >= 2 && a.tx <= 13 && a.ty >= 3 && a.ty <= 9).toBe(true);
        expect(a.nextOuting - T0).toBeLessThanOrEqual(3000);
      }
      // The stay (at most 16 s) and then 1–3 s.
      expect(a.nextOuting - T0).toBeGreaterThanOrEqual(1000);
      expect(a.nextOuting - T0).toBeLessThanOrEqual(19000);
    }
  });

  it('runs home to work from far away, but walks in from the elevator', () => {
    const w = new World({ random: mulberry32(11), now: T0 });
    w.applySnapshot(snapshot([room()], [agent('pilot', 'idle')]), T0);
    const p = w.actor('pilot')!;
    const home = p.home!;
    expect(p.at?.kind).toMatch(/sofa|armchair|beanbag|cafe_seat|bench/);
    expect(Math.abs(home.tx - p.tx) + Math.abs(home.ty - p.ty)).toBeGreaterThan(12);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('b', 'working')], T0 + 100), T0 + 100);
    const poses = { pilot: new Set<string>(), b: new Set<string>() };
    runUntil(w, T0 + 40_000, () => {
      poses.pilot.add(p.view.pose);
      poses.b.add(w.actor('b')!.view.pose);
    });
    expect(poses.pilot.has('run')).toBe(true);
    expect(poses.b.has('walk') && !poses.b.has('run')).toBe(true);
    expect([p.at, p.view.pose]).toEqual([home, 'type']);
    expect(w.actor('b')!.view.pose).toBe('type');
  });

  it('lets a long-idle character sleep at its seat with a zzz and make no outings', () => {
    const w = new World({ random: mulberry32(8), now: T0 });
    const sleepy = agent('pilot', 'idle', { statusSince: T0 - 11 * 60_000 });
    const awake = agent('a', 'idle');
    w.applySnapshot(snapshot([room()], [sleepy, awake]), T0);
    const p = w.actor('pilot')!;
    const a = w.actor('a')!;
    runUntil(w, T0 + 60_000);
    expect([p.at === p.home, p.view.pose, p.view.icon]).toEqual([true, 'sleep', 'zzz']);
    const kinds = new Set<string>();
    runUntil(w, T0 + 300_000, () => {
      expect(p.at).toBe(p.home);
      expect(p.view.pose).toBe('sleep');
      if (a.at) kinds.add(a.at.kind);
    });
    // The other one, idle only since now, keeps going out.
    expect(kinds.size).toBeGreaterThan(2);
    // A new status wakes the sleeper: the zzz goes with the mode change.
    w.applySnapshot(snapshot([room()], [{ ...sleepy, status: 'working', statusSince: w.now }, awake], w.now), w.now);
    expect(p.view.icon).toBeUndefined();
    runUntil(w, w.now + 1000);
    expect(p.view.pose).toBe('type');
  });

  it('hands a finished member\'s result to the pilot, credits 15 coins and leaves', () => {
    const wallets = new RecordingWallets();
    const w = new World({ random: mulberry32(2), now: T0, wallets });
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working', { title: 'Tela de login' })]), T0);
    expect(wallets.calls).toEqual(['arrive pilot main', 'arrive a sub']);
    runUntil(w, T0 + 2000);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'done', { title: 'Tela de login' })], w.now), w.now);
    const a = w.actor('a')!;
    const p = w.actor('pilot')!;
    const seen = { box: false, parentIcon: '', delivering: false, talk: false, held: '' };
    let coins = 0;
    let coinsAt = 0;
    runUntil(w, T0 + 60_000, (now) => {
      if (!a.removed) {
        if (a.view.icon === 'box') seen.box = true;
        if (a.view.delivering) seen.delivering = true;
        if (a.view.pose === 'talk') {
          seen.talk = true;
          seen.held = a.view.held;
          // Beside the pilot, facing it.
          expect(Math.max(Math.abs(a.tx - p.tx), Math.abs(a.ty - p.ty))).toBe(1);
        }
      }
      if (p.view.icon === 'heart' || p.view.icon === 'check') seen.parentIcon = p.view.icon;
      for (const e of w.drainEvents()) {
        if (e.type === 'coins') {
          coins += e.amount;
          coinsAt = now;
          expect(e.characterId).toBe('a');
        }
      }
    });
    expect(seen.box && seen.delivering && seen.talk).toBe(true);
    expect(['papers', 'box']).toContain(seen.held);
    expect(seen.parentIcon).not.toBe('');
    expect(coins).toBe(15);
    expect(coinsAt).toBeGreaterThan(0);
    expect(wallets.calls).toEqual(['arrive pilot main', 'arrive a sub', 'deliver a Tela de login']);
    expect(w.characters.has('a')).toBe(false);
  });

  it('leaves without delivering when the pilot is already leaving', () => {
    const wallets = new RecordingWallets();
    const w = new World({ random: mulberry32(2), now: T0, wallets });
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working')]), T0);
    runUntil(w, T0 + 1000);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'offline'), agent('a', 'done')], w.now), w.now);
    expect(w.actor('a')!.mode).toBe('leave');
    let coins = 0;
    runUntil(w, T0 + 60_000, () => {
      const v = w.characters.get('a');
      if (v) expect(v.delivering).toBe(false);
      for (const e of w.drainEvents()) if (e.type === 'coins') coins += e.amount;
    });
    expect(coins).toBe(0);
    expect(wallets.calls.some((c) => c.startsWith('deliver'))).toBe(false);
    expect(w.characters.size).toBe(0);
  });

  it('replays the same people and the same ten minutes from the same seeds', () => {
    const run = (): { hashes: number[]; visits: Set<string> } => {
      const w = new World({ random: mulberry32(42), now: T0 });
      const squad = ['pilot', 'ana', 'bia', 'caio', 'davi', 'eva'].map((id, i) => agent(id, i % 3 === 0 ? 'working' : 'idle'));
      w.applySnapshot(snapshot([room()], squad), T0);
      const hashes: number[] = [];
      const visits = new Set<string>();
      runUntil(w, T0 + 600_000, (now) => {
        if (now % 10_000 === 0) hashes.push(w.stateHash());
        for (const a of w.actors()) {
          if (a.at && a.mode === 'idle') visits.add(a.at.kind);
          // Wherever someone sits or stands, the spot is theirs until they leave it.
          if (a.at) expect(w.spots.ownerOf(a.at.id), `${a.id} at ${a.at.id}`).toBe(a.id);
        }
      });
      return { hashes, visits };
    };
    const one = run();
    const two = run();
    expect(two.hashes).toEqual(one.hashes);
    // Idle people really went about: lounge seats, machines, windows and more.
    expect(one.visits.size).toBeGreaterThan(5);
    expect(personalityOf(agent('ana', 'idle').seed)).toEqual(personalityOf(agent('ana', 'idle').seed));
  });
});

describe('operations for the social life', () => {
  function settled(): { w: World; ops: CharacterOps } {
    const w = new World({ random: mulberry32(3), now: T0 });
    // Idle for long: they sit at home with nothing planned.
    const since = T0 - 11 * 60_000;
    w.applySnapshot(snapshot([room()], [agent('pilot', 'idle', { statusSince: since }), agent('a', 'idle', { statusSince: since }), agent('b', 'working')]), T0);
    runUntil(w, T0 + 60_000);
    return { w, ops: new CharacterOps(w) };
  }

  it('tells who can take part', () => {
    const { w, ops } = settled();
    expect(ops.canTakePart('pilot')).toBe(true);
    expect(ops.canTakePart('b')).toBe(false); // working
    expect(ops.canTakePart('nobody')).toBe(false);
    ops.act('a', 'cheer', 'none', 1000);
    expect(ops.canTakePart('a')).toBe(false); // reacting
    runUntil(w, w.now + 1100);
    expect(ops.canTakePart('a')).toBe(true);
    expect(ops.personality('a')).toBe(personalityOf(w.actor('a')!.view.seed));
    expect(ops.bond('a', 'pilot')).toBe(ops.bond('pilot', 'a'));
  });

  it('holds a gathering until released, acts, speaks and emotes', () => {
    const { w, ops } = settled();
    expect(ops.gather('a', 7, 60_000, 'game', 'controller')).toBe(true);
    runUntil(w, w.now + 1000);
    const a = w.actor('a')!;
    expect([a.step?.k, a.view.pose, a.view.held, a.gathering]).toEqual(['gather', 'game', 'controller', 7]);
    ops.act('a', 'cheer', 'controller', 1900, 'star');
    runUntil(w, w.now + 100);
    expect([a.view.pose, a.view.icon, a.view.seated]).toEqual(['cheer', 'star', false]);
    ops.act('a', 'laugh', 'none', 1000);
    runUntil(w, w.now + 100);
    expect([a.view.pose, a.view.seated]).toEqual(['laugh', true]); // laughing stays seated
    runUntil(w, w.now + 1000);
    expect(a.view.pose).toBe('game');
    ops.say('a', 'GOOOL! ⚽');
    expect(ops.emote('a', '😱')).toBe(false); // speaking
    expect(a.view.speech).toEqual({ text: 'GOOOL! ⚽', until: w.now + 2600 });
    runUntil(w, w.now + 2700);
    expect(a.view.speech).toBeUndefined();
    w.drainEvents();
    expect(ops.emote('a', '😱')).toBe(true);
    expect(w.drainEvents()).toEqual([{ type: 'chat', characterId: 'a', emoji: '😱' }]);
    runUntil(w, w.now + 1400);
    expect(a.view.chat).toBeUndefined();
    ops.release('a');
    runUntil(w, w.now + 200);
    expect(a.step?.k).not.toBe('gather');
  });

  it.each([
    ['not reacting, to work', false, 'working', 'work', true],
    ['reacting, to work', true, 'working', 'work', false],
    ['reacting, going offline', true, 'offline', 'leave', true],
  ] as const)('a mode change drops the plan: %s', (_name, reacting, status, mode, dropped) => {
    const w = new World({ random: mulberry32(9), now: T0 });
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'idle')]), T0);
    const a = w.actor('a')!;
    // Wait until it is on its way somewhere with more of the outing still to come.
    for (let i = 0; i < 600 && !(a.step?.k === 'go' && a.queue.length >= 2); i++) w.advance(0.1, w.now + 100);
    expect(a.step?.k).toBe('go');
    const planned = [...a.queue];
    if (reacting) new CharacterOps(w).act('a', 'laugh', 'none', 5000);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', status)], w.now), w.now);
    expect(a.mode).toBe(mode);
    if (dropped) expect(a.queue.some((s) => planned.includes(s))).toBe(false);
    else expect(a.queue).toEqual(planned);
  });

  it('sends an idle member to a lounge seat after the activity and a worker home', () => {
    const { w, ops } = settled();
    ops.gather('a', 1, 60_000);
    runUntil(w, w.now + 500);
    ops.returnHome('a');
    const a = w.actor('a')!;
    expect(a.gathering).toBeNull();
    let lounged = false;
    runUntil(w, w.now + 20_000, () => {
      if (a.at && ['sofa', 'armchair', 'beanbag', 'cafe_seat', 'bench'].includes(a.at.kind)) lounged = true;
    });
    expect(lounged).toBe(true);
  });
});

describe('the seam to the social life', () => {
  class Social implements SocialHooks {
    log: string[] = [];
    anyPartner(): boolean {
      return true;
    }
    tryGathering(a: Actor): boolean {
      this.log.push(`try ${a.id}`);
      return false;
    }
    canPlanMirror(): boolean {
      return false;
    }
    soloMirror(): boolean {
      return false;
    }
    left(a: Actor, g: number): void {
      this.log.push(`left ${a.id} ${g}`);
    }
    calledAway(a: Actor): void {
      this.log.push(`away ${a.id}`);
    }
  }

  it('asks for a gathering from the home seat about as often as the sociability says', () => {
    let asked = 0;
    let expected = 0;
    for (let i = 0; i < 300; i++) {
      const w = new World({ random: mulberry32(i), now: T0 });
      const social = new Social();
      w.social = social;
      const id = `p${i}`;
      const me = agent('pilot', 'working', { seed: 7919 * i + 1, name: id });
      w.applySnapshot(snapshot([room()], [me]), T0);
      w.applySnapshot(snapshot([room()], [{ ...me, status: 'idle' }], T0), T0);
      w.advance(0.1, T0 + 100);
      if (social.log.includes('try pilot')) asked++;
      expected += 0.45 + 0.4 * personalityOf(me.seed).sociability;
    }
    expect(Math.abs(asked - expected)).toBeLessThan(30);
  });

  it('tells the social life when a member is called away and leaves its gathering', () => {
    const { w, ops } = (() => {
      const world = new World({ random: mulberry32(3), now: T0 });
      const since = T0 - 11 * 60_000;
      world.applySnapshot(snapshot([room()], [agent('pilot', 'idle', { statusSince: since }), agent('a', 'idle', { statusSince: since })]), T0);
      runUntil(world, T0 + 60_000);
      return { w: world, ops: new CharacterOps(world) };
    })();
    const social = new Social();
    w.social = social;
    ops.gather('a', 4, 60_000);
    runUntil(w, w.now + 300);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'idle'), agent('a', 'working')], w.now), w.now);
    expect(social.log).toEqual(['away a', 'left a 4']);
    expect(w.actor('a')!.gathering).toBeNull();
  });
});
