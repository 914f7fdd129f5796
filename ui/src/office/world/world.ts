// The office world: the building with its rooms, the people walking in it, the elevators and
// the street. It is a deterministic simulation driven by the engine's clock and one injected
// random source; it never reads the real time or Math.random, and it never touches the DOM.

import { appearanceOf } from '../characters/appearance';
import { CharacterBehaviour } from '../characters/behaviour';
import type { Wallets } from '../characters/types';
import { fnv1a, mulberry32, SEED_MIX } from '../engine/random';
import type { Random } from '../engine/random';
import type { Liveliness, Snapshot, SnapshotAgent, SnapshotRoom } from '../types';
import type { Actor, Behaviour, BehaviourHost, Mode, SocialHooks, Step } from './actor';
import type { SocialView } from '../social/types';
import { INTERRUPTIBLE } from './actor';
import { Traffic } from './cars';
import { daylightAt, FIXED_HOUR, localHour } from './daylight';
import {
  chooseElevator, doorState, isDoorOpen, makeElevator, reserveArrival, resetElevator, stepElevator,
} from './elevators';
import { AREA_RECEPTION, columnsFor, COLUMN_TILES, slotRect, tileX, tileY } from './geometry';
import { BLOCKED, nearestWalkable, SEAT } from './grid';
import { layoutBuilding } from './layout';
import { lightLevel } from './lights';
import { PathFinder } from './pathfinding';
import { MOVE_OWNER, SpotRegistry } from './spots';
import { generateTeamRoom, themeFor } from './teamroom';
import type {
  Area, BuildingView, CharacterView, Daylight, Elevator, Facing, Furniture, HeldItem, Pose, Room,
  Spot, SpotKind, WallItem, WorldEvent, WorldView,
} from './types';

export const WALK_SPEED = 51.2;
export const RUN_SPEED = 96;
export const SLIDE_MS = 180;
export const BUILD_MS = 2600;
export const DISMANTLE_MS = 2200;
export const DARK_AFTER_UNLIST_MS = 2500;
export const DISMANTLE_AFTER_DARK_MS = 1500;
export const COMPACT_AFTER_MS = 1200;
export const MISSING_LEAVE_MS = 3000;
export const HOUSEKEEPING_MS = 1000;
const SLEEP_AFTER_MS = 600_000;
const SWITCH_USE_MS = 420;
const SWITCH_END_MS = 700;
const SWITCH_WAIT_READY_MS = 6000;
const FADE_IN = 5;
const FADE_OUT = 3.5;
/** How far inside the elevator a rider stands, behind the door. */
const ELEVATOR_DEPTH = 20;
const LOUNGE_SEATS: readonly SpotKind[] = ['sofa', 'armchair', 'beanbag', 'cafe_seat', 'bench'];
const PAUSES: Record<Liveliness, [number, number]> = {
  calm: [16000, 42000],
  normal: [6000, 20000],
  lively: [3000, 10000],
};
const STATUSES = new Set(['working', 'idle', 'done', 'waiting', 'offline']);

export interface WorldInit {
  random: Random;
  now: number;
  /** What characters decide; the office's own routine unless given. */
  behaviour?: Behaviour;
  /** The coin store; without one, arrivals and deliveries are not credited. */
  wallets?: Wallets;
}

function fail(message: string): never {
  throw new Error(`invalid snapshot: ${message}`);
}

const isNum = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);
const isStr = (v: unknown): v is string => typeof v === 'string';

/** Checks everything the world relies on before anything is changed. */
export function validateSnapshot(s: unknown): asserts s is Snapshot {
  if (!s || typeof s !== 'object') fail('not an object');
  const snap = s as Partial<Snapshot>;
  if (!Array.isArray(snap.rooms)) fail('rooms is not a list');
  if (!Array.isArray(snap.agents)) fail('agents is not a list');
  if (!isNum(snap.serverTime)) fail('serverTime is not a number');
  const roomIds = new Set<string>();
  for (const r of snap.rooms as unknown[]) {
    const room = r as Partial<SnapshotRoom> | null;
    if (!room || typeof room !== 'object' || !isStr(room.id) || room.id === '') fail('a room has no id');
    if (roomIds.has(room.id)) fail(`room ${room.id} is listed twice`);
    roomIds.add(room.id);
    if (!isStr(room.name)) fail(`room ${room.id} has no name`);
    if (!isNum(room.seed)) fail(`room ${room.id} has no seed`);
    const e = room.effect;
    if (e !== undefined) {
      if (!e || (e.kind !== 'alarm' && e.kind !== 'party') || !isNum(e.at) || !isNum(e.until)) {
        fail(`room ${room.id} has a broken effect`);
      }
    }
  }
  const agentIds = new Set<string>();
  for (const a of snap.agents as unknown[]) {
    const agent = a as Partial<SnapshotAgent> | null;
    if (!agent || typeof agent !== 'object' || !isStr(agent.id) || agent.id === '') fail('an agent has no id');
    if (agentIds.has(agent.id)) fail(`agent ${agent.id} is listed twice`);
    agentIds.add(agent.id);
    if (agent.kind !== 'main' && agent.kind !== 'sub') fail(`agent ${agent.id} has an unknown kind`);
    if (!isStr(agent.status) || !STATUSES.has(agent.status)) fail(`agent ${agent.id} has an unknown status`);
    if (!isStr(agent.roomId)) fail(`agent ${agent.id} has no room`);
    if (!isNum(agent.seed)) fail(`agent ${agent.id} has no seed`);
    if (!isNum(agent.statusSince)) fail(`agent ${agent.id} has no status time`);
  }
}

const towards = (from: number, to: number, maxStep: number): number =>
  Math.abs(to - from) <= maxStep ? to : from + Math.sign(to - from) * maxStep;

function facingOf(dx: number, dy: number, fallback: Facing): Facing {
  if (Math.abs(dx) < 1e-9 && Math.abs(dy) < 1e-9) return fallback;
  return Math.abs(dx) >= Math.abs(dy) ? (dx > 0 ? 'right' : 'left') : dy > 0 ? 'down' : 'up';
}

function mixHash(h: number, v: number): number {
  h ^= v | 0;
  return Math.imul(h, 16777619) >>> 0;
}
const q = (v: number): number => (Number.isFinite(v) ? Math.round(v * 100) : 0x7fffffff);

type RestPose = { readonly pose: Pose; readonly held: HeldItem };
/** Rest poses are looked up every frame; they are shared, never built anew. */
const REST = {
  stand: { pose: 'stand', held: 'none' },
  sit: { pose: 'sit', held: 'none' },
  readLaptop: { pose: 'read', held: 'laptop' },
  type: { pose: 'type', held: 'none' },
  typeLaptop: { pose: 'type', held: 'laptop' },
  raiseHand: { pose: 'raise_hand', held: 'none' },
  sleep: { pose: 'sleep', held: 'none' },
} as const satisfies Record<string, RestPose>;

/** Reactions done standing up, even by someone sitting. */
const STANDING_REACTIONS: ReadonlySet<Pose> = new Set<Pose>(['cheer', 'stretch', 'stand', 'play']);

const MODE_CODE: Record<Mode, number> = { work: 1, idle: 2, deliver: 3, leave: 4 };

export class World implements WorldView, BehaviourHost {
  readonly building: BuildingView;
  areas: Area[] = [];
  readonly rooms = new Map<string, Room>();
  readonly characters = new Map<string, CharacterView>();
  readonly elevators: Elevator[] = [];
  readonly spots = new SpotRegistry();
  now: number;
  liveliness: Liveliness = 'normal';
  readonly wallets: Wallets | undefined;
  social: SocialHooks | undefined;
  socialView: SocialView | undefined;

  private readonly random: Random;
  private readonly behaviour: Behaviour;
  private readonly traffic: Traffic;
  private readonly pf = new PathFinder();
  private readonly actorMap = new Map<string, Actor>();
  private dayNight = true;
  private events: WorldEvent[] = [];
  private started = false;
  private latestAgents = new Map<string, SnapshotAgent>();
  private effectAt = new Map<string, number>();
  private housekeepAt: number;
  private furnitureById = new Map<string, Furniture>();
  private twoState: Furniture[] = [];
  private desks: Furniture[] = [];
  private switches: WallItem[] = [];
  private elevatorItems: WallItem[] = [];
  private roomByArea = new Map<string, Room>();
  private pendingShrink = false;
  private compactSince = new Map<string, number>();
  private darkSince = new Map<string, number>();
  private readonly frameOrder: Actor[] = [];

  constructor(init: WorldInit) {
    this.random = init.random;
    this.now = init.now;
    this.behaviour = init.behaviour ?? new CharacterBehaviour();
    this.wallets = init.wallets;
    this.traffic = new Traffic(mulberry32(Math.floor(this.random() * 4294967296)));
    this.housekeepAt = init.now + HOUSEKEEPING_MS;
    this.building = { columns: 0, width: 0, height: 0, grid: new Uint8Array(0), version: 0 };
    this.relayout();
  }

  get cars(): WorldView['cars'] {
    return this.traffic.cars;
  }

  // ---------------------------------------------------------------- read side

  daylight(): Daylight {
    return daylightAt(this.dayNight ? localHour(this.now) : FIXED_HOUR);
  }

  isStill(): boolean {
    for (const a of this.actorMap.values()) {
      const p = a.view.pose;
      if (!a.view.hidden && (p === 'type' || p === 'walk' || p === 'run' || p === 'raise_hand')) return false;
    }
    return true;
  }

  nextOutingIn(): number {
    let best = Infinity;
    for (const a of this.actorMap.values()) {
      if (a.mode !== 'idle' || a.view.info.waitingFor || this.isSleepy(a)) continue;
      best = Math.min(best, Math.max(0, a.nextOuting - this.now));
    }
    return best;
  }

  drainEvents(): WorldEvent[] {
    const out = this.events;
    this.events = [];
    return out;
  }

  setOptions(opts: { dayNight?: boolean; liveliness?: Liveliness }): void {
    if (opts.dayNight !== undefined) this.dayNight = opts.dayNight;
    if (opts.liveliness !== undefined) this.liveliness = opts.liveliness;
  }

  /** A 32-bit digest of everything that moves, for replay checks. */
  stateHash(): number {
    let h = 2166136261;
    for (const a of this.actorMap.values()) {
      h = mixHash(h, fnv1a(a.id));
      const v = a.view;
      h = mixHash(h, q(v.x));
      h = mixHash(h, q(v.y));
      h = mixHash(h, fnv1a(v.pose + v.facing + v.held));
      h = mixHash(h, MODE_CODE[a.mode] | (v.seated ? 16 : 0) | (v.hidden ? 32 : 0) | (a.arriving ? 64 : 0));
      h = mixHash(h, q(v.alpha));
      h = mixHash(h, a.step ? fnv1a(a.step.k) : 0);
      h = mixHash(h, a.queue.length);
      h = mixHash(h, q(a.nextOuting));
    }
    for (const [key, r] of this.rooms) {
      h = mixHash(h, fnv1a(key + r.phase));
      h = mixHash(h, r.slot);
      h = mixHash(h, q(r.light));
      h = mixHash(h, q(r.visibility));
      h = mixHash(h, r.lightOn ? 1 : 0);
    }
    for (const e of this.elevators) {
      h = mixHash(h, q(e.opening));
      h = mixHash(h, e.users.size);
    }
    for (const c of this.traffic.cars) {
      h = mixHash(h, q(c.x));
      h = mixHash(h, c.lane);
    }
    for (const [id, owner] of this.spots.entries()) h = mixHash(h, fnv1a(id + owner));
    return h >>> 0;
  }

  // ---------------------------------------------------------------- snapshots

  applySnapshot(snapshot: Snapshot, now: number): void {
    validateSnapshot(snapshot);
    // The clock never runs backwards, even for a snapshot stamped a little early.
    this.now = Math.max(this.now, now);
    now = this.now;
    const first = !this.started;
    this.started = true;
    let changed = false;

    const listed = new Set<string>();
    for (const sr of snapshot.rooms) {
      listed.add(sr.id);
      const room = this.rooms.get(sr.id);
      if (!room) {
        this.createRoom(sr, first);
        changed = true;
      } else {
        if (!room.listed) {
          room.listed = true;
          room.unlistedAt = 0;
          this.darkSince.delete(sr.id);
        }
        if (room.phase === 'dismantling') {
          // Rebuilt from where the dismantling got to.
          room.phase = 'building';
          room.phaseStart = now - room.visibility * BUILD_MS;
        }
        if (room.name !== sr.name || room.seed !== (sr.seed >>> 0)) {
          room.name = sr.name;
          room.seed = sr.seed >>> 0;
          room.theme = themeFor(room.seed);
          room.area = generateTeamRoom(room.id, room.name, room.slot, room.seed, room.theme);
          room.version++;
          changed = true;
        }
      }
      this.applyEffect(sr, snapshot.serverTime);
    }
    for (const room of this.rooms.values()) {
      if (!room.ghost && room.listed && !listed.has(room.id)) {
        room.listed = false;
        room.unlistedAt = now;
        room.effect = undefined;
        this.effectAt.delete(room.id);
      }
    }
    if (changed) this.relayout();

    this.latestAgents = new Map(snapshot.agents.map((a) => [a.id, a]));
    // The pilots first, so that their members find them when they come in.
    const ordered = [...snapshot.agents.filter((a) => a.kind === 'main'), ...snapshot.agents.filter((a) => a.kind !== 'main')];
    for (const agent of ordered) {
      const a = this.actorMap.get(agent.id);
      if (a) this.updateActor(a, agent);
      else if (this.mayEnter(agent)) this.createActor(agent, first);
    }
    for (const a of this.actorMap.values()) {
      if (!this.latestAgents.has(a.id)) {
        if (a.missingSince === 0) a.missingSince = now;
      } else a.missingSince = 0;
    }
    for (const a of this.actorMap.values()) this.refreshMode(a);
  }

  private applyEffect(sr: SnapshotRoom, serverTime: number): void {
    const room = this.rooms.get(sr.id);
    if (!room) return;
    const e = sr.effect;
    if (!e) {
      room.effect = undefined;
      this.effectAt.delete(sr.id);
      return;
    }
    if (this.effectAt.get(sr.id) === e.at) return;
    this.effectAt.set(sr.id, e.at);
    // Onto the world clock: the effect has been running since `at` when the snapshot was built.
    const start = this.now - (serverTime - e.at);
    room.effect = { kind: e.kind, text: e.text, start, end: start + (e.until - e.at) };
    if (e.agentId !== undefined) room.effect.agentId = e.agentId;
  }

  private mayEnter(agent: SnapshotAgent): boolean {
    if (agent.status === 'done' || agent.status === 'offline') return false;
    // Someone who cannot be drawn does not come in (the rest of the snapshot still applies).
    try {
      appearanceOf(agent.seed, agent.look, agent.kind);
    } catch {
      return false;
    }
    if (agent.kind === 'sub' && agent.parentId) {
      const parent = this.actorMap.get(agent.parentId);
      if (parent) return !parent.leaving;
      return this.latestAgents.has(agent.parentId);
    }
    return true;
  }

  private lowestFreeSlot(): number {
    const used = new Set<number>();
    for (const r of this.rooms.values()) used.add(r.slot);
    let s = 0;
    while (used.has(s)) s++;
    return s;
  }

  private createRoom(sr: SnapshotRoom, immediate: boolean): Room {
    const slot = this.lowestFreeSlot();
    const seed = sr.seed >>> 0;
    const theme = themeFor(seed);
    const room: Room = {
      id: sr.id,
      name: sr.name,
      seed,
      slot,
      theme,
      area: generateTeamRoom(sr.id, sr.name, slot, seed, theme),
      phase: immediate ? 'ready' : 'building',
      phaseStart: this.now,
      listed: true,
      unlistedAt: 0,
      lightOn: immediate,
      lightSwitchedAt: -Infinity,
      version: 0,
      ghost: false,
      light: immediate ? 1 : 0,
      visibility: immediate ? 1 : 0,
    };
    this.rooms.set(sr.id, room);
    return room;
  }

  // ---------------------------------------------------------------- layout

  /** Rebuilds the building after rooms came or went. */
  private relayout(): void {
    const team = [...this.rooms.values()].map((r) => ({ slot: r.slot, area: r.area }));
    const wanted = columnsFor(team.map((t) => t.slot));
    let min = 0;
    this.pendingShrink = false;
    if (wanted < this.building.columns) {
      const edge = wanted * COLUMN_TILES;
      for (const a of this.actorMap.values()) {
        if (a.tx >= edge) {
          min = this.building.columns;
          this.pendingShrink = true;
          break;
        }
      }
    }
    const sameSize = Math.max(min, wanted) === this.building.columns;
    const layout = layoutBuilding(team, min, sameSize ? this.building.grid : undefined);
    const b = this.building;
    b.columns = layout.columns;
    b.width = layout.width;
    b.height = layout.height;
    b.grid = layout.grid;
    b.version++;
    this.areas = layout.areas;
    this.pf.setGrid(b.grid, b.width, b.height);

    this.furnitureById.clear();
    this.twoState = [];
    this.desks = [];
    this.switches = [];
    this.elevatorItems = [];
    this.roomByArea.clear();
    for (const r of this.rooms.values()) this.roomByArea.set(r.area.id, r);
    const spots: Spot[] = [];
    for (const area of this.areas) {
      for (const f of area.furniture) {
        this.furnitureById.set(f.id, f);
        if (f.kind === 'coffee_machine' || f.kind === 'toilet_stall') this.twoState.push(f);
        if (f.kind === 'desk' || f.kind === 'desk_back') this.desks.push(f);
      }
      for (const w of area.wallItems) {
        if (w.kind === 'light_switch') this.switches.push(w);
        if (w.kind === 'elevator') this.elevatorItems.push(w);
      }
      for (const s of area.spots) spots.push(s);
    }
    this.spots.rebuild(spots);
    for (const r of this.rooms.values()) {
      if (r.ghost) for (const s of r.area.spots) this.spots.reserve(s.id, MOVE_OWNER);
    }

    const reception = this.areas.find((a) => a.id === AREA_RECEPTION)!;
    const elevatorSpots = reception.spots.filter((s) => s.kind === 'elevator');
    elevatorSpots.forEach((s, i) => {
      const e = this.elevators[i];
      if (e) e.spot = s;
      else this.elevators.push(makeElevator(i, s));
    });

    const { grid, width, height } = b;
    for (const a of this.actorMap.values()) {
      if (a.home) a.home = this.spots.get(a.home.id) ?? null;
      if (a.at) a.at = this.spots.get(a.at.id) ?? null;
      if (a.planAt) a.planAt = this.spots.get(a.planAt.id) ?? null;
      if (a.view.hidden && a.arriving) continue;
      const inside = a.tx >= 0 && a.ty >= 0 && a.tx < width && a.ty < height;
      if (!inside || grid[a.ty * width + a.tx] === BLOCKED) {
        const cell = nearestWalkable(grid, width, height, Math.min(width - 1, a.tx), a.ty, 64);
        if (cell >= 0) {
          a.tx = cell % width;
          a.ty = (cell - a.tx) / width;
          a.px = tileX(a.tx);
          a.py = tileY(a.ty);
          a.at = null;
          a.view.seated = false;
        }
      }
      // Walks in progress find their way again on the new grid.
      if (a.step?.k === 'go') a.step.planned = false;
    }
  }

  // ---------------------------------------------------------------- characters

  private createActor(agent: SnapshotAgent, direct: boolean): Actor {
    const seed = agent.seed >>> 0;
    const looks = mulberry32((seed ^ 1374496675) >>> 0);
    const speed = 0.92 + 0.16 * looks();
    const lane = Math.round((2 * looks() - 1) * 3.5);
    const view: CharacterView = {
      id: agent.id,
      kind: agent.kind,
      name: agent.name,
      look: agent.look,
      role: agent.role,
      title: agent.title,
      status: agent.status,
      roomId: agent.roomId,
      seed,
      x: 0,
      y: 0,
      facing: 'down',
      pose: 'stand',
      held: 'none',
      animTime: 0,
      seated: false,
      depth: 0,
      alpha: 1,
      hidden: false,
      mode: 'idle',
      delivering: false,
      info: agent,
    };
    if (agent.waitingFor !== undefined) view.waitingFor = agent.waitingFor;
    const a: Actor = {
      id: agent.id,
      view,
      rnd: mulberry32((seed ^ SEED_MIX.character) >>> 0),
      speed,
      lane,
      px: 0,
      py: 0,
      offX: 0,
      offY: 0,
      walking: false,
      walkHorizontal: false,
      tx: 0,
      ty: 0,
      mode: 'idle',
      step: null,
      queue: [],
      dropAfter: false,
      path: new Int32Array(64),
      home: null,
      overflow: null,
      homeCheckAt: 0,
      at: null,
      planAt: null,
      temps: new Set(),
      leaving: false,
      arriving: false,
      delivered: false,
      removed: false,
      missingSince: 0,
      nextOuting: Infinity,
      thinkAt: 0,
      claim: null,
      cheered: -Infinity,
      reactUntil: 0,
      reactPose: 'cheer',
      reactHeld: null,
      gathering: null,
      fresh: false,
      retryAt: 0,
      carry: 'none',
      deliverUntil: 0,
      iconUntil: 0,
      chatUntil: 0,
      lastPose: 'stand',
    };
    this.actorMap.set(a.id, a);
    this.characters.set(a.id, view);
    this.wallets?.arrive(a.id, agent.name, agent.kind, this.now);
    a.mode = this.behaviour.modeFor(a, this);
    view.mode = a.mode;
    if (direct) this.placeDirect(a);
    else this.arriveByElevator(a);
    this.syncView(a, 0);
    return a;
  }

  placeAtTile(a: Actor, tx: number, ty: number): void {
    a.tx = tx;
    a.ty = ty;
    a.px = tileX(tx);
    a.py = tileY(ty);
    a.at = null;
    a.planAt = null;
    a.view.seated = false;
  }

  placeAtSpot(a: Actor, spot: Spot): void {
    a.tx = spot.tx;
    a.ty = spot.ty;
    a.px = spot.x;
    a.py = spot.y;
    a.at = spot;
    a.planAt = spot;
    a.view.seated = spot.seated;
    a.view.facing = spot.facing;
    a.view.pose = spot.seated ? 'sit' : 'stand';
  }

  /** A random free walkable tile of the reception's open floor. */
  receptionTile(a: Actor): { tx: number; ty: number } {
    const { grid, width } = this.building;
    const free: number[] = [];
    for (let ty = 3; ty <= 9; ty++) {
      for (let tx = 2; tx <= 13; tx++) {
        if (grid[ty * width + tx] === 1 && !this.occupied(tx, ty, a)) free.push(ty * width + tx);
      }
    }
    const cell = free.length > 0 ? free[Math.floor(a.rnd() * free.length)]! : 5 * width + 7;
    return { tx: cell % width, ty: Math.floor(cell / width) };
  }

  private placeDirect(a: Actor): void {
    a.view.alpha = 1;
    a.view.hidden = false;
    this.behaviour.place(a, this);
  }

  private arriveByElevator(a: Actor): void {
    const elev = chooseElevator(this.elevators, this.random) ?? this.elevators[0]!;
    let appearAt = reserveArrival(elev, this.now);
    if (a.view.kind === 'sub') appearAt += 600 * this.random();
    a.tx = elev.spot.tx;
    a.ty = elev.spot.ty;
    a.px = elev.spot.x;
    a.py = elev.spot.y - ELEVATOR_DEPTH;
    a.view.facing = 'down';
    a.view.alpha = 0;
    a.view.hidden = true;
    a.arriving = true;
    a.fresh = true;
    a.step = { k: 'elevOut', elev, appearAt, stage: 0 };
    a.nextOuting = this.now + this.outingPause(a);
  }

  private updateActor(a: Actor, agent: SnapshotAgent): void {
    const v = a.view;
    const old = v.info;
    v.info = agent;
    v.name = agent.name;
    v.look = agent.look;
    v.role = agent.role;
    v.title = agent.title;
    v.status = agent.status;
    this.wallets?.touch(a.id, agent.name, this.now);
    if (agent.waitingFor !== undefined) v.waitingFor = agent.waitingFor;
    else delete v.waitingFor;
    if (old.roomId !== agent.roomId) {
      v.roomId = agent.roomId;
      if (a.home) this.spots.release(a.home.id, a.id);
      a.home = null;
      a.overflow = null;
      this.interrupt(a);
    } else if (old.waitingFor !== agent.waitingFor && a.mode === 'idle') {
      this.interrupt(a);
    }
  }

  private refreshMode(a: Actor): void {
    if (a.removed) return;
    const m = this.behaviour.modeFor(a, this);
    if (m === a.mode) return;
    const old = a.mode;
    a.mode = m;
    a.view.mode = a.arriving ? 'arrive' : m;
    if (m === 'leave') a.leaving = true;
    if (old === 'idle') a.nextOuting = Infinity;
    if (m === 'idle') a.nextOuting = this.now + this.outingPause(a);
    if (a.view.icon === 'zzz') a.view.icon = undefined;
    if (old === 'idle' && a.gathering !== null) this.social?.calledAway(a);
    const reacting = this.now < a.reactUntil;
    if (!reacting || m === 'leave' || m === 'deliver') this.interrupt(a);
  }

  /** Drops the plan: at once for steps that allow it, after the current one otherwise. */
  interrupt(a: Actor): void {
    a.queue.length = 0;
    if (a.step && !INTERRUPTIBLE.has(a.step.k)) {
      a.dropAfter = true;
    } else {
      a.step = null;
      this.dropPlan(a);
    }
    a.planAt = a.at;
    a.thinkAt = 0;
  }

  private dropPlan(a: Actor): void {
    for (const id of a.temps) if (a.at?.id !== id) this.spots.release(id, a.id);
    for (const id of [...a.temps]) if (a.at?.id !== id) a.temps.delete(id);
    this.releaseClaim(a);
    a.dropAfter = false;
    a.planAt = a.at;
    if (a.gathering !== null) {
      const g = a.gathering;
      a.gathering = null;
      this.social?.left(a, g);
    }
  }

  /** The way back after an activity (a gathering, say): the plan is dropped first. */
  returnHome(a: Actor): void {
    this.interrupt(a);
    if (a.step) return; // a step that cannot be cut short; thinking afterwards brings it back
    this.behaviour.afterActivity(a, this);
  }

  emitChat(a: Actor, emoji: string): void {
    this.events.push({ type: 'chat', characterId: a.id, emoji });
  }

  private releaseClaim(a: Actor): void {
    if (!a.claim) return;
    const room = this.rooms.get(a.claim);
    if (room && room.switchClaim === a.id) room.switchClaim = undefined;
    a.claim = null;
  }

  private removeActor(a: Actor): void {
    this.spots.releaseAll(a.id);
    this.releaseClaim(a);
    for (const e of this.elevators) e.users.delete(a.id);
    a.removed = true;
    this.actorMap.delete(a.id);
    this.characters.delete(a.id);
    // Someone who left while their agent came back arrives again.
    const agent = this.latestAgents.get(a.id);
    if (agent && this.mayEnter(agent)) this.createActor(agent, false);
  }

  // ---------------------------------------------------------------- host for behaviours

  actor(id: string): Actor | undefined {
    return this.actorMap.get(id);
  }
  actors(): IterableIterator<Actor> {
    return this.actorMap.values();
  }
  furniture(id: string): Furniture | undefined {
    return this.furnitureById.get(id);
  }

  roomOf(a: Actor): Room | undefined {
    const r = this.rooms.get(a.view.roomId);
    return r && !r.ghost && r.listed ? r : undefined;
  }

  outingPause(a: Actor): number {
    const [lo, hi] = PAUSES[this.liveliness];
    return lo + (hi - lo) * a.rnd();
  }

  isSleepy(a: Actor): boolean {
    return (
      a.mode === 'idle' && !!a.home && a.at === a.home && this.now - a.view.info.statusSince > SLEEP_AFTER_MS
    );
  }

  emitCoins(a: Actor, amount: number): void {
    this.events.push({ type: 'coins', characterId: a.id, amount });
  }

  creditDelivery(a: Actor): void {
    this.wallets?.creditDelivery(a.id, a.view.title || 'resultado', this.now);
    this.emitCoins(a, 15);
  }

  push(a: Actor, step: Step): void {
    if (step.k === 'enter') a.planAt = step.spot;
    else if (step.k === 'exit' || step.k === 'go') a.planAt = null;
    a.queue.push(step);
  }

  planExit(a: Actor): void {
    if (a.planAt) this.push(a, { k: 'exit', t: 0, fx: 0, fy: 0 });
  }

  planToSpot(a: Actor, spot: Spot, run = false): void {
    if (a.planAt === spot) return;
    this.planExit(a);
    this.push(a, { k: 'go', tx: spot.tx, ty: spot.ty, run, planned: false, len: 0, i: 0 });
    this.push(a, { k: 'enter', spot, t: 0, fx: 0, fy: 0 });
  }

  planToTile(a: Actor, tx: number, ty: number, opts: { face?: Facing; held?: HeldItem; run?: boolean; ex?: number; ey?: number } = {}): void {
    this.planExit(a);
    const step: Step = { k: 'go', tx, ty, run: opts.run ?? false, planned: false, len: 0, i: 0 };
    if (opts.face) step.face = opts.face;
    if (opts.held) step.held = opts.held;
    if (opts.ex !== undefined && opts.ey !== undefined) {
      step.ex = opts.ex;
      step.ey = opts.ey;
    }
    this.push(a, step);
  }

  private switchSpot(room: Room): Spot | undefined {
    return room.area.spots.find((s) => s.kind === 'switch');
  }

  planLightOn(a: Actor, room: Room): boolean {
    if (room.switchClaim && room.switchClaim !== a.id) return false;
    const spot = this.switchSpot(room);
    if (!spot) return false;
    room.switchClaim = a.id;
    a.claim = room.id;
    this.planToTile(a, spot.tx, spot.ty, { face: spot.facing, ex: spot.x, ey: spot.y });
    this.push(a, { k: 'switch', roomId: room.id, on: true, t: 0, usedAt: -1, toggled: false });
    return true;
  }

  private insideRoom(a: Actor, room: Room): boolean {
    const r = room.area.rect;
    return !a.view.hidden && a.tx >= r.x && a.tx < r.x + r.w && a.ty >= r.y && a.ty < r.y + r.h;
  }

  planLeave(a: Actor): void {
    this.spots.releaseAll(a.id);
    a.temps.clear();
    a.home = null;
    a.overflow = null;
    let room = this.rooms.get(a.view.roomId);
    if (!room || room.ghost) room = [...this.rooms.values()].find((r) => this.insideRoom(a, r));
    if (room && !room.ghost && room.lightOn && !room.switchClaim) {
      const r = room;
      let last = true;
      for (const o of this.actorMap.values()) {
        if (o === a) continue;
        if ((o.view.roomId === r.id && !o.leaving) || this.insideRoom(o, r)) {
          last = false;
          break;
        }
      }
      const spot = this.switchSpot(r);
      if (last && spot) {
        r.switchClaim = a.id;
        a.claim = r.id;
        this.planToTile(a, spot.tx, spot.ty, { face: spot.facing, ex: spot.x, ey: spot.y });
        const nobodyElse = (): boolean => {
          for (const o of this.actorMap.values()) if (o !== a && this.insideRoom(o, r)) return false;
          return true;
        };
        this.push(a, { k: 'until', pose: 'stand', held: 'none', min: 250, max: 9000, t: 0, done: nobodyElse });
        this.push(a, { k: 'switch', roomId: r.id, on: false, t: 0, usedAt: -1, toggled: false });
      }
    }
    const elev = chooseElevator(this.elevators, this.random) ?? this.elevators[0]!;
    this.planToTile(a, elev.spot.tx, elev.spot.ty, { face: 'up', ex: elev.spot.x, ey: elev.spot.y });
    this.push(a, { k: 'elevIn', elev, stage: 0 });
    this.push(a, { k: 'remove' });
  }

  private occupied(tx: number, ty: number, except?: Actor): boolean {
    for (const o of this.actorMap.values()) {
      if (o === except || o.view.hidden) continue;
      if ((o.tx === tx && o.ty === ty) || (o.overflow && o.overflow.tx === tx && o.overflow.ty === ty)) return true;
    }
    return false;
  }

  tileBeside(a: Actor, other: Actor): { tx: number; ty: number } | null {
    const { grid, width, height } = this.building;
    let best: { tx: number; ty: number } | null = null;
    let bestScore = Infinity;
    for (let dy = -1; dy <= 1; dy++) {
      for (let dx = -1; dx <= 1; dx++) {
        if (dx === 0 && dy === 0) continue;
        const tx = other.tx + dx;
        const ty = other.ty + dy;
        if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
        const cell = grid[ty * width + tx];
        if (cell === BLOCKED) continue;
        const score =
          Math.abs(tx - a.tx) + Math.abs(ty - a.ty) +
          (cell === SEAT ? 4 : 0) + (this.occupied(tx, ty, a) ? 6 : 0) + (dx !== 0 && dy !== 0 ? 2 : 0);
        if (score < bestScore) {
          bestScore = score;
          best = { tx, ty };
        }
      }
    }
    return best;
  }

  ensureHome(a: Actor): Spot | null {
    const room = this.roomOf(a);
    if (!room) {
      if (a.home) this.spots.release(a.home.id, a.id);
      a.home = null;
      a.overflow = null;
      return null;
    }
    const areaId = room.area.id;
    if (a.home && a.home.areaId === areaId && this.spots.ownerOf(a.home.id) === a.id) return a.home;
    if (a.home) this.spots.release(a.home.id, a.id);
    a.home = null;
    // The pilot's seat (rank 0) is kept for the pilot while one belongs to the room.
    const pilotHere =
      a.view.kind !== 'main' &&
      [...this.latestAgents.values()].some((g) => g.kind === 'main' && g.roomId === room.id && g.status !== 'offline');
    const desks = this.spots
      .ofKind('desk')
      .filter((s) => s.areaId === areaId && this.spots.isFree(s.id, a.id) && !(pilotHere && s.rank === 0))
      .sort((x, y) => (x.rank ?? 99) - (y.rank ?? 99));
    let home: Spot | undefined = desks[0];
    for (const kind of ['stool', 'nook', 'stand'] as const) {
      if (home) break;
      home = this.spots.ofKind(kind).find((s) => s.areaId === areaId && this.spots.isFree(s.id, a.id));
    }
    if (home && this.spots.reserve(home.id, a.id)) {
      a.home = home;
      a.overflow = null;
      return home;
    }
    if (!a.overflow || this.occupied(a.overflow.tx, a.overflow.ty, a)) a.overflow = this.overflowTile(a, room);
    return null;
  }

  /** The best free standing place in a full room. */
  private overflowTile(a: Actor, room: Room): { tx: number; ty: number } | null {
    const { grid, width } = this.building;
    const r = room.area.rect;
    const door = room.area.door;
    const spotCells = new Set(room.area.spots.map((s) => s.ty * width + s.tx));
    const wall = (x: number, y: number): boolean => grid[y * width + x] === BLOCKED;
    let best: { tx: number; ty: number } | null = null;
    let bestScore = -Infinity;
    for (let y = r.y + 2; y <= r.y + 10; y++) {
      for (let x = r.x + 1; x <= r.x + 14; x++) {
        const i = y * width + x;
        if (grid[i] !== 1 || spotCells.has(i) || this.occupied(x, y, a)) continue;
        if (door && x >= door.x - 1 && x <= door.x + door.w && y >= door.y - 1 && y <= door.y + door.h) continue;
        let score = 0;
        if (wall(x, y - 1) || wall(x, y + 1)) score += 2;
        if (wall(x - 1, y) || wall(x + 1, y)) score += 1;
        if ((wall(x, y - 1) && wall(x, y + 1)) || (wall(x - 1, y) && wall(x + 1, y))) score -= 3;
        for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]] as const) if (this.occupied(x + dx, y + dy, a)) score -= 3;
        score -= 0.05 * (Math.abs(x - a.tx) + Math.abs(y - a.ty));
        score += 0.8 * a.rnd();
        if (score > bestScore) {
          bestScore = score;
          best = { tx: x, ty: y };
        }
      }
    }
    return best;
  }

  restPose(a: Actor): RestPose {
    const working = a.view.info.status === 'working';
    const at = a.at;
    if (!at) return working && a.overflow ? REST.readLaptop : REST.stand;
    if (at.kind === 'stand') return working ? REST.readLaptop : REST.stand;
    if (at !== a.home) return at.seated ? REST.sit : REST.stand;
    if (working) return at.kind === 'desk' ? REST.type : REST.typeLaptop;
    if (a.view.info.waitingFor) return REST.raiseHand;
    if (this.isSleepy(a)) return REST.sleep;
    return at.seated ? REST.sit : REST.stand;
  }

  // ---------------------------------------------------------------- simulation

  advance(dt: number, now: number): void {
    this.now = now;
    for (const e of this.elevators) {
      if (stepElevator(e, dt, now)) {
        this.events.push({ type: 'elevator-opening', index: e.index, x: e.spot.x, y: e.spot.y - ELEVATOR_DEPTH });
      }
    }
    this.stepRooms();
    // A steady list for the frame: steps may remove people or bring them back.
    const order = this.frameOrder;
    order.length = 0;
    for (const a of this.actorMap.values()) order.push(a);
    for (const a of order) {
      if (a.removed) continue;
      a.walking = false;
      this.stepActor(a, dt);
      if (!a.removed) this.syncView(a, dt);
    }
    this.stepEffects();
    this.syncFurniture();
    this.traffic.step(dt, this.building.width * 16);
    if (now >= this.housekeepAt) {
      this.housekeepAt = now + HOUSEKEEPING_MS;
      this.housekeeping();
    }
  }

  private housekeeping(): void {
    for (const a of [...this.actorMap.values()]) this.refreshMode(a);
    if (this.pendingShrink) this.relayout();
  }

  private occupants(room: Room): number {
    let n = 0;
    for (const a of this.actorMap.values()) {
      if ((!room.ghost && a.view.roomId === room.id && room.listed) || this.insideRoom(a, room)) n++;
    }
    return n;
  }

  private stepRooms(): void {
    const now = this.now;
    let removed = false;
    let lowest = -1;
    for (const [key, room] of this.rooms) {
      room.light = lightLevel(room.lightOn, now - room.lightSwitchedAt);
      if (room.phase === 'building') {
        room.visibility = Math.min(1, Math.max(0, (now - room.phaseStart) / BUILD_MS));
        if (now - room.phaseStart >= BUILD_MS) {
          room.phase = 'ready';
          room.phaseStart = now;
          room.visibility = 1;
        }
      } else if (room.phase === 'dismantling') {
        room.visibility = Math.max(0, 1 - (now - room.phaseStart) / DISMANTLE_MS);
        if (now - room.phaseStart >= DISMANTLE_MS) {
          room.phase = 'gone';
          room.visibility = 0;
          this.rooms.delete(key);
          this.compactSince.delete(key);
          this.darkSince.delete(key);
          removed = true;
          continue;
        }
      }
      if (!room.listed && room.phase !== 'dismantling') {
        if (this.occupants(room) > 0) {
          this.darkSince.delete(key);
        } else {
          if (room.lightOn && !room.switchClaim && now - room.unlistedAt >= DARK_AFTER_UNLIST_MS) {
            room.lightOn = false;
            room.lightSwitchedAt = now;
          }
          if (!room.lightOn) {
            const since = this.darkSince.get(key) ?? now;
            this.darkSince.set(key, since);
            if (now - since >= DISMANTLE_AFTER_DARK_MS) {
              room.phase = 'dismantling';
              room.phaseStart = now;
              this.darkSince.delete(key);
            }
          } else this.darkSince.delete(key);
        }
      }
      if (room.effect && now >= room.effect.end) room.effect = undefined;
    }
    if (removed) this.relayout();
    // A listed room in a higher slot than a free one moves down after a while.
    for (const [key, room] of this.rooms) {
      if (room.ghost || !room.listed || room.phase !== 'ready') {
        this.compactSince.delete(key);
        continue;
      }
      if (lowest < 0) lowest = this.lowestFreeSlot();
      if (lowest < room.slot) {
        const since = this.compactSince.get(key) ?? now;
        this.compactSince.set(key, since);
        if (now - since >= COMPACT_AFTER_MS) {
          this.compactSince.delete(key);
          this.moveRoom(room, lowest);
          return;
        }
      } else this.compactSince.delete(key);
    }
  }

  private moveRoom(room: Room, slot: number): void {
    const oldSlot = room.slot;
    const ghostId = `${room.id}@${oldSlot}`;
    const ghost: Room = {
      ...room,
      area: generateTeamRoom(ghostId, room.name, oldSlot, room.seed, room.theme),
      ghost: true,
      listed: false,
      unlistedAt: this.now,
      switchClaim: undefined,
      effect: undefined,
    };
    this.rooms.set(ghostId, ghost);
    const oldRect = slotRect(oldSlot);
    room.slot = slot;
    room.area = generateTeamRoom(room.id, room.name, slot, room.seed, room.theme);
    room.phase = 'building';
    room.phaseStart = this.now;
    room.lightOn = false;
    room.lightSwitchedAt = -Infinity;
    room.light = 0;
    room.visibility = 0;
    if (room.switchClaim) {
      const holder = this.actorMap.get(room.switchClaim);
      room.switchClaim = undefined;
      if (holder) holder.claim = null;
    }
    // Spot ids follow the room id, so homes carry over to the same seats in the new slot.
    this.relayout();
    for (const a of this.actorMap.values()) {
      const inOld = a.tx >= oldRect.x && a.tx < oldRect.x + oldRect.w && a.ty >= oldRect.y && a.ty < oldRect.y + oldRect.h;
      if (inOld || a.view.roomId === room.id) {
        if (inOld) {
          a.at = null;
          a.view.seated = false;
        }
        this.interrupt(a);
      }
    }
  }

  private stepEffects(): void {
    const now = this.now;
    for (const room of this.rooms.values()) {
      const e = room.effect;
      if (!e || e.kind !== 'party' || room.ghost || e.end - now < 3000 || now < e.start) continue;
      for (const a of this.actorMap.values()) {
        if (a.cheered === e.start || a.leaving || a.arriving || a.view.hidden || a.view.delivering) continue;
        if (a.view.roomId !== room.id && !this.insideRoom(a, room)) continue;
        if (now < e.start + (fnv1a(a.id) % 700)) continue;
        a.cheered = e.start;
        if (a.mode === 'idle' && a.at && a.at === a.home && (a.step === null || a.step.k === 'until')) {
          a.reactUntil = now + 2600;
          a.reactPose = 'cheer';
          a.reactHeld = null;
        } else {
          a.view.chat = { emoji: '🎉', until: now + 2400 };
          this.events.push({ type: 'chat', characterId: a.id, emoji: '🎉' });
        }
        if (e.agentId === a.id) {
          a.view.icon = 'star';
          a.iconUntil = now + 2600;
        }
      }
    }
  }

  private syncFurniture(): void {
    for (const f of this.twoState) f.state = 0;
    for (const a of this.actorMap.values()) {
      const s = a.step;
      if (s?.k === 'act' && s.busy) s.busy.state = 1;
      if (s?.k === 'stall' && s.spot.furnitureId) {
        const f = this.furnitureById.get(s.spot.furnitureId);
        if (f) f.state = 1;
      }
    }
    for (const d of this.desks) {
      const room = this.roomByArea.get(d.areaId);
      const owner = d.seatId ? this.spots.ownerOf(d.seatId) : undefined;
      const who = owner ? this.actorMap.get(owner) : undefined;
      if (!room || room.light < 0.3 || !who || who.view.hidden) d.screen = 'off';
      else d.screen = who.at?.id === d.seatId && who.view.pose === 'type' ? 'code' : 'idle';
    }
    for (const w of this.switches) {
      const room = this.roomByArea.get(w.areaId);
      w.state = room?.lightOn ? 1 : 0;
      w.variant = w.state ? 'on' : 'off';
    }
    this.elevatorItems.forEach((w, i) => {
      const e = this.elevators[i];
      w.state = e ? doorState(e) : 0;
    });
  }

  private stepActor(a: Actor, dt: number): void {
    let budget = dt;
    for (let guard = 0; guard < 8 && !a.removed; guard++) {
      if (!a.step) {
        const next = a.queue.shift();
        if (next) a.step = next;
        else {
          if (this.now < a.thinkAt) {
            this.rest(a);
            return;
          }
          a.planAt = a.at;
          // A plan that just ended may have changed what the status calls for (a delivery made).
          this.refreshMode(a);
          if (a.removed) return;
          if (!this.behaviour.think(a, this) || a.queue.length === 0) {
            a.thinkAt = this.now + 400;
            this.rest(a);
            return;
          }
          continue;
        }
      }
      const step = a.step!;
      const used = this.runStep(a, step, budget);
      if (used < 0) return; // still running, the whole time step spent
      budget = used;
      this.endStep(a, step);
      if (a.dropAfter) {
        a.queue.length = 0;
        this.dropPlan(a);
      }
    }
  }

  private endStep(a: Actor, step: Step): void {
    if (a.step === step) a.step = null;
    if (step.k === 'act' && step.icon && a.view.icon === step.icon) a.view.icon = undefined;
  }

  private rest(a: Actor): void {
    const r = this.restPose(a);
    a.view.pose = r.pose;
    a.view.held = r.held;
    if (a.at) a.view.facing = a.at.facing;
  }

  /** Runs a step for `dt` seconds: -1 while it goes on, else the time left when it ended. */
  private runStep(a: Actor, s: Step, dt: number): number {
    const v = a.view;
    const ms = dt * 1000;
    switch (s.k) {
      case 'go':
        return this.runGo(a, s, dt);
      case 'enter': {
        if (s.t === 0) {
          s.fx = a.px;
          s.fy = a.py;
          v.facing = s.spot.facing;
        }
        s.t += ms;
        const k = Math.min(1, s.t / SLIDE_MS);
        a.px = s.fx + (s.spot.x - s.fx) * k;
        a.py = s.fy + (s.spot.y - s.fy) * k;
        v.pose = 'stand';
        if (k < 1) return -1;
        a.at = s.spot;
        a.tx = s.spot.tx;
        a.ty = s.spot.ty;
        v.seated = s.spot.seated;
        v.facing = s.spot.facing;
        v.pose = s.spot.seated ? 'sit' : 'stand';
        return Math.max(0, (s.t - SLIDE_MS) / 1000);
      }
      case 'exit': {
        if (!a.at) return dt;
        if (s.t === 0) {
          s.fx = a.px;
          s.fy = a.py;
          v.seated = false;
        }
        s.t += ms;
        const k = Math.min(1, s.t / SLIDE_MS);
        a.px = s.fx + (tileX(a.tx) - s.fx) * k;
        a.py = s.fy + (tileY(a.ty) - s.fy) * k;
        v.pose = 'stand';
        if (k < 1) return -1;
        const left = a.at;
        a.at = null;
        if (a.temps.has(left.id)) {
          this.spots.release(left.id, a.id);
          a.temps.delete(left.id);
        }
        return Math.max(0, (s.t - SLIDE_MS) / 1000);
      }
      case 'act': {
        if (s.t === 0 && s.icon) {
          v.icon = s.icon;
          a.iconUntil = this.now + s.dur;
        }
        s.t += ms;
        v.pose = s.pose;
        v.held = s.held;
        if (s.face) v.facing = s.face;
        return s.t >= s.dur ? (s.t - s.dur) / 1000 : -1;
      }
      case 'until': {
        s.t += ms;
        if (s.pose) {
          v.pose = s.pose;
          v.held = s.held;
        } else this.rest(a);
        if (s.t >= s.max || (s.t >= s.min && s.done())) return 0;
        return -1;
      }
      case 'stall': {
        s.t += ms;
        if (s.stage === 0) {
          v.pose = 'walk';
          v.facing = s.spot.facing;
          v.alpha = Math.max(0, v.alpha - 4 * dt);
          if (v.alpha > 0) return -1;
          v.hidden = true;
          s.stage = 1;
          s.t = 0;
          return -1;
        }
        if (s.stage === 1) {
          if (s.t < s.dur) return -1;
          v.hidden = false;
          v.facing = 'down';
          s.stage = 2;
          return -1;
        }
        v.alpha = Math.min(1, v.alpha + 4 * dt);
        v.pose = 'walk';
        return v.alpha >= 1 ? 0 : -1;
      }
      case 'elevOut': {
        const e = s.elev;
        if (s.stage === 0) {
          v.hidden = true;
          v.alpha = 0;
          if (this.now < s.appearAt) return -1;
          e.users.add(a.id);
          s.stage = 1;
        }
        if (s.stage === 1) {
          v.facing = 'down';
          v.pose = 'stand';
          if (e.opening >= 2.5) {
            v.hidden = false;
            v.alpha = Math.min(1, v.alpha + FADE_IN * dt);
          }
          if (!isDoorOpen(e)) return -1;
          s.stage = 2;
        }
        v.hidden = false;
        v.alpha = Math.min(1, v.alpha + FADE_IN * dt);
        v.pose = 'walk';
        v.facing = 'down';
        const step = WALK_SPEED * a.speed * dt;
        a.px = towards(a.px, e.spot.x, step);
        a.py = towards(a.py, e.spot.y, step);
        if (a.px !== e.spot.x || a.py !== e.spot.y || v.alpha < 1) return -1;
        e.users.delete(a.id);
        a.arriving = false;
        v.mode = a.mode;
        a.tx = e.spot.tx;
        a.ty = e.spot.ty;
        return 0;
      }
      case 'elevIn': {
        const e = s.elev;
        e.users.add(a.id);
        v.facing = 'up';
        if (s.stage === 0) {
          v.pose = 'stand';
          if (!isDoorOpen(e)) return -1;
          s.stage = 1;
        }
        v.pose = 'walk';
        const step = WALK_SPEED * a.speed * dt;
        a.py = towards(a.py, e.spot.y - ELEVATOR_DEPTH, step);
        a.px = towards(a.px, e.spot.x, step);
        v.alpha = Math.max(0, v.alpha - FADE_OUT * dt);
        if (v.alpha > 0 || a.py !== e.spot.y - ELEVATOR_DEPTH) return -1;
        v.hidden = true;
        e.users.delete(a.id);
        return 0;
      }
      case 'switch': {
        const room = this.rooms.get(s.roomId);
        if (!room || room.ghost) {
          this.releaseClaim(a);
          return dt;
        }
        s.t += ms;
        if (s.usedAt < 0) {
          v.pose = 'stand';
          if (room.phase !== 'ready' && s.t < SWITCH_WAIT_READY_MS) return -1;
          s.usedAt = s.t;
        }
        v.pose = 'use';
        if (!s.toggled && s.t - s.usedAt >= SWITCH_USE_MS) {
          s.toggled = true;
          if (room.lightOn !== s.on) {
            room.lightOn = s.on;
            room.lightSwitchedAt = this.now;
          }
        }
        if (s.t - s.usedAt < SWITCH_END_MS) return -1;
        this.releaseClaim(a);
        return 0;
      }
      case 'gather': {
        s.t += ms;
        if (s.pose) {
          v.pose = s.pose;
          v.held = s.held;
        } else this.rest(a);
        return s.released || s.t >= s.max ? 0 : -1;
      }
      case 'do':
        s.fn();
        return dt;
      case 'remove':
        this.removeActor(a);
        return dt;
    }
  }

  private runGo(a: Actor, s: Extract<Step, { k: 'go' }>, dt: number): number {
    const v = a.view;
    const { width } = this.building;
    if (!s.planned) {
      s.planned = true;
      s.i = 0;
      const len = this.pf.findPath(a.tx, a.ty, s.tx, s.ty);
      if (len < 0) {
        // Nowhere to walk: put the character on its goal.
        this.placeAtTile(a, s.tx, s.ty);
        s.len = 0;
      } else {
        if (a.path.length < len) a.path = new Int32Array(Math.max(len, a.path.length * 2));
        a.path.set(this.pf.path.subarray(0, len));
        s.len = len;
      }
    }
    if (s.held) v.held = s.held;
    else if (v.held === 'laptop' || v.held === 'papers' || v.held === 'book') v.held = 'none';
    let budget = (s.run ? RUN_SPEED : WALK_SPEED) * a.speed * dt;
    let mx = 0;
    let my = 0;
    for (;;) {
      let gx: number;
      let gy: number;
      const onPath = s.i < s.len;
      if (onPath) {
        const c = a.path[s.i]!;
        gx = tileX(c % width);
        gy = tileY(Math.floor(c / width));
      } else if (s.ex !== undefined && s.ey !== undefined) {
        gx = s.ex;
        gy = s.ey;
      } else break;
      const dx = gx - a.px;
      const dy = gy - a.py;
      const d = Math.hypot(dx, dy);
      if (d > 1e-9) {
        mx = dx;
        my = dy;
      }
      if (d <= budget) {
        a.px = gx;
        a.py = gy;
        budget -= d;
        if (onPath) {
          const c = a.path[s.i]!;
          a.tx = c % width;
          a.ty = Math.floor(c / width);
          s.i++;
        } else break;
      } else {
        a.px += (dx / d) * budget;
        a.py += (dy / d) * budget;
        budget = 0;
        break;
      }
    }
    v.facing = facingOf(mx, my, v.facing);
    const horizontal = Math.abs(mx) >= Math.abs(my);
    const arrived = s.i >= s.len && (s.ex === undefined || (a.px === s.ex && a.py === s.ey));
    if (!arrived) {
      v.pose = s.run ? 'run' : 'walk';
      a.walkHorizontal = horizontal;
      a.walking = true;
      return -1;
    }
    a.walking = false;
    if (s.face) v.facing = s.face;
    v.pose = 'stand';
    const speed = (s.run ? RUN_SPEED : WALK_SPEED) * a.speed;
    return Math.max(0, budget / speed);
  }

  private syncView(a: Actor, dt: number): void {
    const v = a.view;
    const now = this.now;
    // People walking the same line keep to their own lane.
    const targetX = a.walking && !a.walkHorizontal ? a.lane : 0;
    const targetY = a.walking && a.walkHorizontal ? a.lane * 0.6 : 0;
    a.offX = towards(a.offX, targetX, 20 * dt);
    a.offY = towards(a.offY, targetY, 20 * dt);
    v.x = a.px + a.offX;
    v.y = a.py + a.offY;
    if (now < a.reactUntil) {
      v.pose = a.reactPose;
      if (a.reactHeld) v.held = a.reactHeld;
      // Cheering gets people on their feet; laughing or sulking they do sitting down.
      v.seated = !STANDING_REACTIONS.has(a.reactPose) && !!a.at && a.at.seated && a.step?.k !== 'exit' && a.step?.k !== 'enter';
    } else if (a.at && a.step?.k !== 'exit' && a.step?.k !== 'enter') {
      v.seated = a.at.seated;
    }
    v.depth = v.seated && a.at ? a.at.depth ?? a.at.y : v.y;
    if (v.pose !== a.lastPose) {
      a.lastPose = v.pose;
      v.animTime = 0;
    } else v.animTime += dt;
    if (v.pose === 'sleep') {
      v.icon = 'zzz';
      a.iconUntil = now + 1000;
    }
    if (v.icon && now >= a.iconUntil) v.icon = undefined;
    if (v.delivering && now >= a.deliverUntil) v.delivering = false;
    if (v.chat && now >= v.chat.until) v.chat = undefined;
    if (v.speech && now >= v.speech.until) v.speech = undefined;
    if (!a.arriving) v.mode = a.mode;
    else v.mode = 'arrive';
  }

  // ---------------------------------------------------------------- fast-forward

  /** Catches up after the page was hidden: everyone is where they would have ended up. */
  fastForward(now: number): void {
    this.now = now;
    let removed = false;
    for (const [key, room] of this.rooms) {
      if (room.phase === 'building') {
        room.phase = 'ready';
        room.phaseStart = now;
        room.visibility = 1;
      } else if (room.phase === 'dismantling') {
        this.rooms.delete(key);
        removed = true;
      }
    }
    if (removed) this.relayout();
    for (const e of this.elevators) resetElevator(e);
    for (const f of this.twoState) f.state = 0;
    for (const a of [...this.actorMap.values()]) {
      this.refreshMode(a);
      a.step = null;
      a.queue.length = 0;
      a.dropAfter = false;
      a.walking = false;
      this.releaseClaim(a);
      for (const id of a.temps) this.spots.release(id, a.id);
      a.temps.clear();
      a.view.delivering = false;
      a.reactUntil = 0;
      if (a.mode === 'deliver') {
        a.delivered = true;
        this.creditDelivery(a);
        a.mode = 'leave';
        a.leaving = true;
      }
      if (a.mode === 'leave') {
        this.removeActor(a);
        continue;
      }
      a.arriving = false;
      a.fresh = false;
      a.view.hidden = false;
      a.view.alpha = 1;
      a.offX = a.offY = 0;
      const homeBound = a.mode === 'work' || !!a.view.info.waitingFor;
      const home = this.ensureHome(a);
      if (homeBound && home) this.placeAtSpot(a, home);
      else if (homeBound && a.overflow) this.placeAtTile(a, a.overflow.tx, a.overflow.ty);
      else {
        const seat = this.freeLoungeSeat(a);
        if (seat && this.spots.reserve(seat.id, a.id)) {
          a.temps.add(seat.id);
          this.placeAtSpot(a, seat);
        } else {
          const t = this.receptionTile(a);
          this.placeAtTile(a, t.tx, t.ty);
        }
        a.nextOuting = now + 1000 + 2000 * a.rnd();
      }
      a.thinkAt = 0;
      this.syncView(a, 0);
    }
    for (const room of this.rooms.values()) {
      if (!room.ghost && this.occupants(room) > 0 && !room.lightOn) {
        room.lightOn = true;
        room.lightSwitchedAt = -Infinity;
      }
      room.light = lightLevel(room.lightOn, now - room.lightSwitchedAt);
    }
    this.housekeepAt = now + HOUSEKEEPING_MS;
    this.syncFurniture();
  }

  private freeLoungeSeat(a: Actor): Spot | undefined {
    const free: Spot[] = [];
    for (const kind of LOUNGE_SEATS) {
      for (const s of this.spots.ofKind(kind)) {
        if (this.spots.isFree(s.id, a.id) && s.areaId.startsWith('core:')) free.push(s);
      }
    }
    return free.length > 0 ? free[Math.floor(a.rnd() * free.length)] : undefined;
  }
}
