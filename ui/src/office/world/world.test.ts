import { describe, expect, it } from 'vitest';

import { mulberry32 } from '../engine/random';
import type { Snapshot } from '../types';
import { BLOCKED } from './grid';
import { agent, room, snapshot, T0 } from './testkit';
import type { Room } from './types';
import { World } from './world';

function makeWorld(seed = 1): World {
  return new World({ random: mulberry32(seed), now: T0 });
}

/** Runs the world at 10 frames a second until `until` (world clock). */
function runUntil(w: World, until: number, each?: (now: number) => void): void {
  for (let now = w.now + 100; now <= until; now += 100) {
    w.advance(0.1, now);
    each?.(now);
  }
}

function roomKeys(w: World): string[] {
  return [...w.rooms.keys()];
}

describe('room life cycle', () => {
  it('builds, goes dark, dismantles and compacts on the world clock', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room('/a')], []), T0);
    const a = w.rooms.get('/a')!;
    // The first snapshot's rooms stand ready and lit.
    expect([a.phase, a.lightOn, a.light, a.slot]).toEqual(['ready', true, 1, 0]);
    expect(w.building.columns).toBe(3);

    // The folder changes: a new room is built in the next free slot; the old one is unlisted.
    const t1 = T0 + 1000;
    w.advance(0.1, t1);
    w.applySnapshot(snapshot([room('/b')], [], t1), t1);
    const b = w.rooms.get('/b')!;
    expect([b.phase, b.slot, b.lightOn]).toEqual(['building', 1, false]);
    const seen: Array<[number, string, string, boolean]> = [];
    const log = (now: number): void => {
      const last = seen[seen.length - 1];
      const ra = w.rooms.get('/a') as Room | undefined;
      const state = ra ? `${ra.phase}` : 'removed';
      if (!last || last[1] !== state || last[3] !== (ra?.lightOn ?? false) || last[2] !== b.phase) {
        seen.push([now - t1, state, b.phase, ra?.lightOn ?? false]);
      }
    };
    runUntil(w, t1 + 6300, log);
    expect(seen).toEqual([
      [100, 'ready', 'building', true],
      [2500, 'ready', 'building', false], // dark 2.5 s after unlisting
      [2600, 'ready', 'ready', false], // the new room is ready after 2.6 s
      [4000, 'dismantling', 'ready', false], // 1.5 s empty and dark
      [6200, 'removed', 'ready', false], // 2.2 s of dismantling
    ]);
    // Slot 0 is free now: after 1.2 s the room moves there and leaves a fading copy behind.
    runUntil(w, t1 + 6200 + 1100);
    expect(b.slot).toBe(1);
    runUntil(w, t1 + 6200 + 1200);
    expect(b.slot).toBe(0);
    expect(b.phase).toBe('building');
    const ghost = w.rooms.get('/b@1')!;
    expect(ghost.ghost).toBe(true);
    expect(ghost.area.spots.every((s) => w.spots.ownerOf(s.id) === '@mudança')).toBe(true);
    expect(w.building.columns).toBe(3);
    runUntil(w, t1 + 6200 + 1200 + 1500 + 2200 + 100);
    expect(roomKeys(w)).toEqual(['/b']);
    expect(w.spots.get(ghost.area.spots[0]!.id)).toBeUndefined();
  });

  it('rebuilds a room listed again while it was being dismantled from where it got to', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room('/a')], []), T0);
    w.applySnapshot(snapshot([], [], T0), T0);
    runUntil(w, T0 + 4000 + 1100);
    const a = w.rooms.get('/a')!;
    expect(a.phase).toBe('dismantling');
    expect(a.visibility).toBeCloseTo(0.5, 1);
    w.applySnapshot(snapshot([room('/a')], [], w.now), w.now);
    expect(a.phase).toBe('building');
    const back = w.now;
    w.advance(0.1, back + 100);
    expect(a.visibility).toBeCloseTo(0.5 + 100 / 2600, 1);
    runUntil(w, back + 1400);
    expect(a.phase).toBe('ready');
    expect(a.listed).toBe(true);
  });

  it('waits with a shrink until nobody stands in the columns that would go', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room('/a')], [agent('pilot', 'working')]), T0);
    // The whole squad goes away with its room; the pilot is still in it when it is dismantled.
    w.applySnapshot(snapshot([], [], T0), T0);
    let widest = 0;
    runUntil(w, T0 + 60000, () => {
      widest = Math.max(widest, w.building.columns);
      const p = w.characters.get('pilot');
      if (p && !p.hidden) expect(w.building.columns * 16 * 16).toBeGreaterThan(p.x);
    });
    expect(widest).toBe(3);
    expect(w.characters.size).toBe(0);
    expect(w.rooms.size).toBe(0);
    expect(w.building.columns).toBe(2);
  });
});

describe('snapshots', () => {
  it('refuses an invalid snapshot and leaves the world as it was', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working')]), T0);
    runUntil(w, T0 + 500);
    const before = w.stateHash();
    const bad: unknown[] = [
      null,
      { ...snapshot([room()], []), rooms: 'x' },
      snapshot([room(), room()], []),
      snapshot([room()], [agent('pilot', 'working'), agent('pilot', 'idle')]),
      snapshot([room()], [{ ...agent('x', 'working'), status: 'sleeping' as never }]),
      snapshot([{ ...room(), seed: Number.NaN }], []),
    ];
    for (const s of bad) expect(() => w.applySnapshot(s as Snapshot, w.now)).toThrow(/invalid snapshot/);
    expect(w.stateHash()).toBe(before);
    expect([...w.characters.keys()]).toEqual(['pilot']);
  });

  it('seats the first squad directly, brings later people by elevator and keeps finished ones out', () => {
    const w = makeWorld();
    // A seed that gives no appearance (not an integer) keeps only that one out.
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working'), agent('old', 'done'), agent('odd', 'working', { seed: 1.5 })]), T0);
    expect(w.characters.has('old')).toBe(false);
    expect(w.characters.has('odd')).toBe(false);
    const pilot = w.characters.get('pilot')!;
    const a = w.characters.get('a')!;
    expect([pilot.seated, pilot.hidden, a.seated]).toEqual([true, false, true]);
    const seats = w.rooms.get('/workspace')!.area.spots;
    const rankOf = (id: string): number | undefined =>
      seats.find((s) => s.kind === 'desk' && w.spots.ownerOf(s.id) === id)?.rank;
    expect([rankOf('pilot'), rankOf('a')]).toEqual([0, 1]);

    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working'), agent('b', 'working')]), T0);
    const b = w.characters.get('b')!;
    expect([b.hidden, b.mode]).toEqual([true, 'arrive']);
    let opened = 0;
    runUntil(w, T0 + 30000, () => {
      opened += w.drainEvents().filter((e) => e.type === 'elevator-opening').length;
    });
    expect(opened).toBeGreaterThan(0);
    expect([b.hidden, b.mode, b.seated, b.pose]).toEqual([false, 'work', true, 'type']);
    expect(rankOf('b')).toBe(2);
  });

  it('lets a missing agent leave 3 s later, by the elevator', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working')]), T0);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working')]), T0);
    runUntil(w, T0 + 2900);
    expect(w.characters.get('a')!.mode).toBe('work');
    runUntil(w, T0 + 4100);
    expect(w.characters.get('a')!.mode).toBe('leave');
    let sawRider = false;
    runUntil(w, T0 + 60000, () => {
      if (w.elevators.some((e) => e.users.has('a'))) sawRider = true;
    });
    expect(sawRider).toBe(true);
    expect(w.characters.has('a')).toBe(false);
  });

  it('gives extra people stools, nooks and stands, then free tiles', () => {
    const w = makeWorld();
    const names = Array.from({ length: 16 }, (_, i) => `m${i}`);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), ...names.map((n) => agent(n, 'working'))]), T0);
    const area = w.rooms.get('/workspace')!.area;
    const kinds = (k: string): number => area.spots.filter((s) => s.kind === k).length;
    const homes = new Map<string, string>();
    for (const [id, owner] of w.spots.entries()) homes.set(owner, w.spots.get(id)!.kind);
    const seatsInOrder = ['desk', 'stool', 'nook', 'stand'];
    const expected = seatsInOrder.flatMap((k) => Array(kinds(k)).fill(k)).slice(0, 17);
    const got = ['pilot', ...names].map((id) => homes.get(id) ?? 'tile');
    expect(got).toEqual([...expected, ...Array(17 - expected.length).fill('tile')]);
    // The ones without a seat stand on free floor of the room, each on its own tile.
    const standing = ['pilot', ...names].filter((id) => !homes.has(id)).map((id) => w.characters.get(id)!);
    expect(standing.length).toBeGreaterThan(0);
    const tiles = new Set(standing.map((c) => `${Math.floor(c.x / 16)},${Math.floor(c.y / 16)}`));
    expect(tiles.size).toBe(standing.length);
    for (const c of standing) {
      const tx = Math.floor(c.x / 16);
      const ty = Math.floor(c.y / 16);
      expect(tx >= area.rect.x + 1 && tx <= area.rect.x + 14 && ty >= area.rect.y + 2 && ty <= area.rect.y + 10).toBe(true);
      expect(area.spots.some((s) => s.tx === tx && s.ty === ty)).toBe(false);
    }
    runUntil(w, T0 + 2000);
    expect(standing.every((c) => c.pose === 'read' && c.held === 'laptop')).toBe(true);
  });

  it('cheers at a party: at the home seat by standing up, elsewhere with a chat emoji', () => {
    const w = makeWorld();
    const squad = [agent('pilot', 'idle'), agent('a', 'idle'), agent('b', 'working')];
    const party = room('/workspace', { effect: { kind: 'party', text: 'Squad concluído com sucesso!', at: T0 - 1000, until: T0 + 20000, agentId: 'b' } });
    w.applySnapshot(snapshot([party], squad), T0);
    const poses = new Map<string, Set<string>>();
    const chats = new Set<string>();
    runUntil(w, T0 + 3000, () => {
      for (const c of w.characters.values()) {
        if (!poses.has(c.id)) poses.set(c.id, new Set());
        poses.get(c.id)!.add(c.pose);
        if (c.chat?.emoji === '🎉') chats.add(c.id);
      }
    });
    const cheered = [...poses].filter(([, p]) => p.has('cheer')).map(([id]) => id);
    expect(new Set([...cheered, ...chats])).toEqual(new Set(['pilot', 'a', 'b']));
    expect(chats.has('b')).toBe(true); // typing is not sitting idle
    expect(w.rooms.get('/workspace')!.effect?.kind).toBe('party');
  });

  it('fast-forwards: rooms finish building, leavers vanish, workers sit at home', () => {
    const w = makeWorld();
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working'), agent('a', 'working'), agent('c', 'idle')]), T0);
    w.applySnapshot(snapshot([room(), room('/next')], [agent('pilot', 'working'), agent('c', 'idle'), agent('n', 'working', { roomId: '/next' })]), T0);
    runUntil(w, T0 + 4000);
    w.fastForward(T0 + 60000);
    expect(w.rooms.get('/next')!.phase).toBe('ready');
    expect(w.characters.has('a')).toBe(false);
    const n = w.characters.get('n')!;
    expect([n.hidden, n.seated, n.alpha]).toEqual([false, true, 1]);
    expect(w.rooms.get('/next')!.lightOn).toBe(true);
    expect(w.nextOutingIn()).toBeLessThanOrEqual(3000);
    expect(w.elevators.every((e) => e.opening === 0 && e.users.size === 0)).toBe(true);
  });

  it('keeps the scene at 13.5 h with day and night off', () => {
    const w = makeWorld();
    w.setOptions({ dayNight: false });
    expect(w.daylight().hour).toBe(13.5);
    expect(w.daylight().phase).toBe('dia');
  });
});

describe('a squad for ten minutes', () => {
  function run(seed: number): { hash: number; hashes: number[] } {
    const w = makeWorld(seed);
    const squad = [
      agent('pilot', 'working'),
      agent('ana', 'working'),
      agent('bruno', 'working'),
      agent('caio', 'idle'),
      agent('duda', 'idle', { waitingFor: 'Corrigir erro' }),
    ];
    w.applySnapshot(snapshot([room()], squad), T0);
    const hashes: number[] = [];
    const lanes = new Set<string>();
    const check = (now: number): void => {
      // Nobody owns a spot another one owns (the registry's map rules that out), and no two
      // characters claim the same home.
      const homes = new Map<string, string>();
      for (const [id, owner] of w.spots.entries()) {
        if (w.spots.get(id)!.kind === 'desk') {
          expect(homes.has(owner), `${owner} holds two desks`).toBe(false);
          homes.set(owner, id);
        }
      }
      for (const c of w.characters.values()) {
        if (c.hidden || c.pose === 'walk' || c.pose === 'run') continue;
        const tx = Math.floor(c.x / 16);
        const ty = Math.floor((c.y - 11) / 16 + 0.5);
        const cell = w.building.grid[ty * w.building.width + tx];
        expect(cell, `${c.id} stands on a blocked cell at ${tx},${ty} (${c.pose})`).not.toBe(BLOCKED);
      }
      for (const car of w.cars) lanes.add(`${car.lane}${car.direction}`);
      expect(w.cars.length).toBeLessThanOrEqual(4);
      if (now % 60000 === 0) hashes.push(w.stateHash());
    };
    runUntil(w, T0 + 120000, check);
    squad[1] = agent('ana', 'done');
    squad[2] = agent('bruno', 'done');
    w.applySnapshot(snapshot([room()], squad, w.now), w.now);
    runUntil(w, T0 + 300000, check);
    w.applySnapshot(snapshot([room()], squad.filter((a) => a.id !== 'caio'), w.now), w.now);
    runUntil(w, T0 + 600000, check);
    expect(w.characters.has('ana')).toBe(false);
    expect(w.characters.has('bruno')).toBe(false);
    expect(w.characters.has('caio')).toBe(false);
    expect(w.characters.get('duda')!.pose).toBe('raise_hand');
    expect(w.characters.get('pilot')!.pose).toBe('type');
    // Traffic both ways, each lane in its own direction.
    expect([...lanes].sort()).toEqual(['01', '1-1']);
    return { hash: w.stateHash(), hashes };
  }

  it('replays exactly from the same seed', () => {
    const a = run(99);
    const b = run(99);
    expect(b.hashes).toEqual(a.hashes);
    expect(b.hash).toBe(a.hash);
    expect(run(100).hash).not.toBe(a.hash);
  });
});

describe('lights and screens', () => {
  it('the first one in a dark room turns the light on at the switch; the last one out turns it off', () => {
    const w = makeWorld(3);
    w.applySnapshot(snapshot([], []), T0);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'working')]), T0);
    const r = w.rooms.get('/workspace')!;
    const sw = r.area.spots.find((s) => s.kind === 'switch')!;
    const item = r.area.wallItems.find((i) => i.kind === 'light_switch')!;
    const pilot = w.characters.get('pilot')!;
    let onAt = 0;
    runUntil(w, T0 + 40000, (now) => {
      if (!onAt && r.lightOn) {
        onAt = now;
        expect([pilot.x, pilot.y]).toEqual([sw.x, sw.y]);
        expect(r.phase).toBe('ready');
      }
    });
    expect(onAt).toBeGreaterThan(T0 + 2600);
    expect([r.light, item.state, r.switchClaim]).toEqual([1, 1, undefined]);
    const desk = r.area.furniture.find((f) => f.seatId && w.spots.ownerOf(f.seatId) === 'pilot' && f.kind.startsWith('desk'))!;
    expect(desk.screen).toBe('code');

    w.applySnapshot(snapshot([room()], [], w.now), w.now);
    let offAt = 0;
    runUntil(w, w.now + 40000, (now) => {
      if (!offAt && !r.lightOn) {
        offAt = now;
        expect(w.characters.get('pilot')?.x).toBe(sw.x);
      }
    });
    expect(offAt).toBeGreaterThan(0);
    expect([r.light, item.state, desk.screen, r.phase]).toEqual([0, 0, 'off', 'ready']);
    expect(w.characters.size).toBe(0);
  });

  it('shows an idle screen while the owner is away, none in the dark', () => {
    const w = makeWorld(4);
    w.applySnapshot(snapshot([room()], [agent('pilot', 'idle')]), T0);
    const r = w.rooms.get('/workspace')!;
    const desk = r.area.furniture.find((f) => f.seatId && w.spots.ownerOf(f.seatId) === 'pilot' && f.kind.startsWith('desk'))!;
    const others = r.area.furniture.filter((f) => f.kind.startsWith('desk') && f !== desk);
    w.advance(0.1, T0 + 100);
    expect(desk.screen).toBe('idle');
    expect(others.every((d) => d.screen === 'off')).toBe(true);
    let away = false;
    runUntil(w, T0 + 30000, () => {
      if (!w.characters.get('pilot')!.seated) {
        away = true;
        expect(desk.screen).toBe('idle');
      }
    });
    expect(away).toBe(true);
  });
});
