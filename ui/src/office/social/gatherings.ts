// The office's gatherings: idle people meeting for the TV, a game, a coffee, a talk, a round of
// jokenpô or the mirror. This module decides who meets where, moves them there through the
// characters' operations, runs every kind beat by beat and settles the stakes of the matches.
// All of it is driven by the world clock and its own random sources, so a run replays exactly.

import { CharacterOps } from '../characters/api';
import { hasTrait } from '../characters/personality';
import type { Personality, TraitId } from '../characters/types';
import { mulberry32, type Random } from '../engine/random';
import { INTERRUPTIBLE, type Actor, type SocialHooks } from '../world/actor';
import { gatheringOwner } from '../world/spots';
import type { HeadIcon, HeldItem, Pose, Spot } from '../world/types';
import type { World } from '../world/world';
import { placeName, SocialEventQueue } from './events';
import { chooseLine, timeOfDay, type LineKey, type LineVars } from './gatheringLines';
import { joinLine, LINES, pingpongScoreLine, settleTexts } from './lines';
import { GATHERING_KINDS, isMatchKind, type GatheringKind, type GatheringPhase, type TvProgramme } from './kinds';
import type { SocialActivity } from './summary';
import { footballPlay, type SocialEffect, type SocialView } from './types';
import type { WalletStore } from './wallets';

export type Role = 'player' | 'watcher' | 'talker';

export interface Member {
  id: string;
  role: Role;
  spot: Spot | null;
  tile: { tx: number; ty: number } | null;
  arrived: boolean;
  left: boolean;
  late: boolean;
  pose: Pose | null;
  held: HeldItem;
  actPose: Pose | null;
  actUntil: number;
  drink: HeldItem;
  asleep: boolean;
}

export interface Gathering {
  id: number;
  kind: GatheringKind;
  host: string;
  members: Member[];
  phase: GatheringPhase;
  created: number;
  start: number;
  end: number;
  next: number;
  step: number;
  rnd: Random;
  programme: TvProgramme | null;
  bet: number;
  score: [number, number];
  hands: [HeldItem, HeldItem];
  ties: number;
  rematches: number;
  winner: string | null;
  loser: string | null;
  /** Spot ids reserved for the gathering. */
  seats: string[];
  lastLine: string | null;
  lastSpeaker: string | null;
  pending: Array<{ who: string; at: number; text: string }>;
  /** End of the current round (video game, arcade). */
  roundEnd: number;
  /** The last TV beat, to know whether a goal fell in between. */
  lastBeat: number;
  /** Whether the coins were settled (never twice). */
  settled: boolean;
}

export const BASE_WEIGHTS: Readonly<Record<GatheringKind, number>> = {
  tv: 10, videogame: 9, arcade: 5, pingpong: 9, kitchen: 12, talk: 8, rps: 8, mirror: 2,
};

type Multipliers = Partial<Record<GatheringKind, number>>;

export const TRAIT_MULTIPLIERS: Readonly<Partial<Record<TraitId, Multipliers>>> = {
  series: { tv: 3 },
  games: { videogame: 3, arcade: 2.5 },
  esporte: { pingpong: 3, tv: 1.3 },
  competicao: { pingpong: 1.8, videogame: 1.8, rps: 1.8, arcade: 1.5 },
  apostas: { rps: 3.5 },
  fofoca: { kitchen: 2.5, talk: 1.8 },
  cafeina: { kitchen: 2.2 },
  piadas: { kitchen: 1.5, talk: 1.5 },
  vaidade: { mirror: 5 },
  timidez: { talk: 0.6, kitchen: 0.7, rps: 0.6, pingpong: 0.7, videogame: 0.8 },
  sonecas: { tv: 1.5, pingpong: 0.6 },
  economia: { rps: 0.4 },
  calma: { talk: 1.3, kitchen: 1.2, rps: 0.5, pingpong: 0.7 },
  leitura: { tv: 0.8 },
};

export const KINDS: readonly GatheringKind[] = ['tv', 'videogame', 'arcade', 'pingpong', 'kitchen', 'talk', 'rps', 'mirror'];

/** A kind's start weight for someone with these traits. */
export function kindWeight(kind: GatheringKind, traits: readonly TraitId[]): number {
  let w = BASE_WEIGHTS[kind];
  for (const t of traits) w *= TRAIT_MULTIPLIERS[t]?.[kind] ?? 1;
  return w;
}

/** How many the host invites (before the cap by candidates and room). */
export function inviteCount(kind: GatheringKind, r: Random, anyVain: boolean): number {
  let n: number;
  if (kind === 'tv') n = 1 + Math.floor(r() * 3);
  else if (kind === 'kitchen') n = 1 + Math.floor(2.4 * r());
  else if (kind === 'mirror') n = anyVain && r() < 0.5 ? 1 : 0;
  else n = GATHERING_KINDS[kind].min - 1;
  if ((kind === 'pingpong' || kind === 'videogame' || kind === 'rps') && r() < 0.3) n += 1;
  return n;
}

export interface RankInput {
  traits: readonly TraitId[];
  sociability: number;
  bond: 'amizade' | 'rivalidade' | null;
  sleepy: boolean;
}

/** How much the host wants a candidate along (higher first). */
export function inviteScore(kind: GatheringKind, c: RankInput, r: number): number {
  let s = kindWeight(kind, c.traits) / BASE_WEIGHTS[kind] + c.sociability;
  if (c.bond === 'amizade') s += 1.2;
  if (c.bond === 'rivalidade') s += isMatchKind(kind) ? 1.6 : -0.8;
  s += 1.2 * r;
  if (c.sleepy) s -= 1.5;
  if (kind === 'mirror' && !c.traits.includes('vaidade')) s -= 2;
  return s;
}

export const STAKE_CAP = 50;

export interface StakeInput {
  kind: GatheringKind;
  coins: [number, number];
  traits: [readonly TraitId[], readonly TraitId[]];
  hostTraits: readonly TraitId[];
  rivals: boolean;
}

/** The coins at stake between the two players (0: none, an honour game). */
export function stakeFor(s: StakeInput, r: Random): number {
  if (!isMatchKind(s.kind)) return 0;
  const upper = Math.min(s.coins[0], s.coins[1], STAKE_CAP);
  if (upper < 1) return 0;
  const either = (t: TraitId): boolean => s.traits[0].includes(t) || s.traits[1].includes(t);
  let v: number;
  if (s.kind === 'rps') {
    v = either('apostas') ? 20 : 10;
    if (s.hostTraits.includes('competicao')) v += 5;
  } else {
    let has: boolean;
    if (s.rivals || either('apostas')) has = r() < 0.7;
    else has = s.hostTraits.includes('competicao') && r() < 0.35;
    if (!has) return 0;
    v = s.rivals ? 15 : 10;
  }
  if (either('economia')) v = 5;
  return Math.max(1, Math.min(upper, Math.floor(v)));
}

/** The chance that the first player wins a round or a point. */
export function winChance(skill1: number, skill2: number): number {
  return Math.min(0.85, Math.max(0.15, 0.5 + 0.6 * (skill1 - skill2)));
}

export const GATHER_TIMEOUT_MS = 35_000;
const GATHER_STEP_MAX = 10 * 60_000;
const RPS_STEP = 540;
const HANDS: readonly HeldItem[] = ['rock', 'paper', 'scissors'];
const HAND_ICON: Readonly<Record<string, HeadIcon>> = { rock: 'hand_rock', paper: 'hand_paper', scissors: 'hand_scissors' };
const TOPIC_TRAITS: readonly TraitId[] = ['fofoca', 'cafeina', 'piadas', 'esporte', 'series', 'games', 'leitura', 'calma', 'apostas', 'economia'];
const TOPIC_KEY: Readonly<Partial<Record<TraitId, LineKey>>> = {
  fofoca: 'topicFofoca', cafeina: 'topicCafeina', piadas: 'topicPiadas', esporte: 'topicEsporte',
  series: 'topicSeries', games: 'topicGames', leitura: 'topicLeitura', calma: 'topicCalma',
  apostas: 'topicApostas', economia: 'topicEconomia',
};
const EFFECTS_MAX = 32;
const IDLE_MACHINE = Object.freeze({ active: false, since: 0 });

export interface SocialLifeOptions {
  /** The source every gathering's own random source is seeded from. */
  random: Random;
  events?: SocialEventQueue;
  /** Makes a gathering's random source from its seed (tests rig the draws with it). */
  gatheringRandom?: (seed: number) => Random;
}

interface Plan {
  /** One place per member, in member order: a spot or (for standing watchers) none yet. */
  spots: Array<Spot | null>;
}

export class SocialLife implements SocialHooks {
  readonly ops: CharacterOps;
  readonly events: SocialEventQueue;
  readonly view: SocialView;
  private readonly list: Gathering[] = [];
  private readonly effectList: SocialEffect[] = [];
  /** Reused for the renderer's every-frame read. */
  private readonly showing: SocialEffect[] = [];
  private nextId = 1;
  /** Let go while in a step that cannot be cut short: sent home once it is over. */
  private readonly homeward: string[] = [];
  private readonly random: Random;
  private readonly makeRandom: (seed: number) => Random;

  constructor(private readonly world: World, private readonly wallets: WalletStore, opts: SocialLifeOptions) {
    this.ops = new CharacterOps(world);
    this.events = opts.events ?? new SocialEventQueue();
    this.random = opts.random;
    this.makeRandom = opts.gatheringRandom ?? mulberry32;
    const self = this;
    this.view = {
      tv() {
        for (const g of self.list) {
          if ((g.kind === 'tv' || g.kind === 'videogame') && g.phase === 'run') {
            return { show: g.kind === 'tv' ? (g.programme ?? 'futebol') : 'videogame', since: g.start };
          }
        }
        return null;
      },
      arcade(index) {
        // The arcade duel takes both machines, reserved left to right.
        for (const g of self.list) {
          if (g.kind === 'arcade' && g.phase === 'run' && index < g.seats.length) return { active: true, since: g.start };
        }
        return IDLE_MACHINE;
      },
      effects(now) {
        const out = self.showing;
        out.length = 0;
        for (const e of self.effectList) if (now >= e.at && now < e.at + e.duration) out.push(e);
        return out;
      },
    };
  }

  /** Hooks the social life into the world and shows it to the renderer. */
  attach(): this {
    this.world.social = this;
    this.world.socialView = this.view;
    return this;
  }

  gatherings(): readonly Gathering[] {
    return this.list;
  }

  // ------------------------------------------------------------------ hooks for characters

  private canTakePart(a: Actor): boolean {
    return this.ops.canTakePart(a.id);
  }

  private candidates(except: string): Actor[] {
    const out: Actor[] = [];
    for (const a of this.world.actors()) if (a.id !== except && this.canTakePart(a)) out.push(a);
    return out;
  }

  anyPartner(a: Actor): boolean {
    for (const b of this.world.actors()) if (b !== a && this.canTakePart(b)) return true;
    return false;
  }

  /** The mirror is an outing of its own: the character only has to be idle and free. */
  canPlanMirror(a: Actor): boolean {
    const free = !a.removed && !a.leaving && !a.arriving && !a.view.hidden && a.mode === 'idle' && a.gathering === null && a.queue.length === 0;
    return free && this.planSeats('mirror', 1, this.random) !== null;
  }

  soloMirror(a: Actor): boolean {
    if (!this.canPlanMirror(a)) return false;
    return this.begin(a, 'mirror', [], this.random);
  }

  tryGathering(a: Actor): boolean {
    if (!this.canTakePart(a)) return false;
    const r = this.random;
    if (r() < 0.4 && this.joinBest(a, r)) return true;
    const cands = this.candidates(a.id);
    const traits = this.traits(a.id);
    const weights: Array<[GatheringKind, number]> = [];
    for (const kind of KINDS) {
      const info = GATHERING_KINDS[kind];
      if (cands.length < info.min - 1) continue;
      if (!this.planSeats(kind, Math.max(1, info.min), r)) continue;
      weights.push([kind, kindWeight(kind, traits)]);
    }
    let total = 0;
    for (const [, w] of weights) total += w;
    if (total > 0) {
      let x = r() * total;
      let chosen = weights[weights.length - 1]![0];
      for (const [k, w] of weights) {
        if (x < w) {
          chosen = k;
          break;
        }
        x -= w;
      }
      if (this.startKind(a, chosen, cands, r)) return true;
    }
    return this.joinBest(a, r);
  }

  /** Starts a gathering of a given kind for the host, inviting as usual; false when it cannot start. */
  startWith(hostId: string, kind: GatheringKind): boolean {
    const host = this.world.actor(hostId);
    if (!host || !this.canTakePart(host)) return false;
    if (kind === 'mirror') return this.begin(host, 'mirror', [], this.random);
    return this.startKind(host, kind, this.candidates(host.id), this.random);
  }

  left(a: Actor, gathering: number): void {
    const g = this.list.find((x) => x.id === gathering);
    if (!g || g.phase === 'ended') return;
    const m = g.members.find((x) => x.id === a.id);
    if (!m || m.left) return;
    m.left = true;
    this.memberLeft(g, m);
  }

  calledAway(a: Actor): void {
    const g = a.gathering === null ? undefined : this.list.find((x) => x.id === a.gathering);
    if (!g) return;
    this.ops.say(a.id, this.line(g, 'calledAway'));
    this.left(a, g.id);
    this.ops.release(a.id);
  }

  // ------------------------------------------------------------------ engine side

  /** Once per frame. */
  advance(now: number): void {
    if (this.homeward.length > 0) this.sendHomeward();
    for (const g of this.list) if (g.phase !== 'ended') this.stepGathering(g, now);
  }

  /** Once per second: forgets finished gatherings and effects, saves the wallets when due. */
  housekeeping(now: number): void {
    for (let i = this.list.length - 1; i >= 0; i--) if (this.list[i]!.phase === 'ended') this.list.splice(i, 1);
    for (let i = this.effectList.length - 1; i >= 0; i--) {
      const e = this.effectList[i]!;
      if (now >= e.at + e.duration) this.effectList.splice(i, 1);
    }
    this.wallets.maybeSave(now);
  }

  /** After a long pause every gathering is over; the world puts everyone in place itself. */
  fastForward(): void {
    for (const g of this.list) this.finish(g, false);
    this.list.length = 0;
    this.homeward.length = 0;
    this.effectList.length = 0;
  }

  /** What a character is doing in a gathering, for its social summary. */
  activityOf(id: string): SocialActivity | null {
    for (const g of this.list) {
      if (g.phase === 'ended') continue;
      if (!g.members.some((m) => m.id === id && !m.left)) continue;
      const others: string[] = [];
      for (const m of g.members) if (m.id !== id && !m.left) others.push(this.name(m.id));
      const act: SocialActivity = { kind: g.kind, phase: g.phase, others, stake: g.bet };
      if (g.kind === 'tv' && g.programme) act.programme = g.programme;
      return act;
    }
    return null;
  }

  // ------------------------------------------------------------------ helpers

  private personality(id: string): Personality | undefined {
    return this.ops.personality(id);
  }
  private traits(id: string): readonly TraitId[] {
    return this.personality(id)?.traits ?? [];
  }
  private has(id: string, t: TraitId): boolean {
    const p = this.personality(id);
    return !!p && hasTrait(p, t);
  }
  private name(id: string): string {
    return this.world.actor(id)?.view.name ?? id;
  }
  private present(g: Gathering): Member[] {
    return g.members.filter((m) => !m.left);
  }
  private players(g: Gathering): Member[] {
    return g.members.filter((m) => m.role === 'player').slice(0, 2);
  }

  private line(g: Gathering, key: LineKey, vars: LineVars = {}): string {
    return chooseLine(key, g.rnd, g.lastLine, vars);
  }

  /** Says a line in the gathering (remembered so that it is not said twice in a row). */
  private speak(g: Gathering, who: string, key: LineKey, vars: LineVars = {}, dur?: number): void {
    const text = this.line(g, key, vars);
    this.sayText(g, who, text, dur);
  }

  private sayText(g: Gathering, who: string, text: string, dur?: number): void {
    g.lastLine = text;
    g.lastSpeaker = who;
    this.ops.say(who, text, dur);
  }

  private later(g: Gathering, who: string, at: number, key: LineKey, vars: LineVars = {}): void {
    g.pending.push({ who, at, text: this.line(g, key, vars) });
  }

  private act(_g: Gathering, m: Member, pose: Pose, held: HeldItem, dur: number, icon?: HeadIcon): void {
    m.actPose = pose;
    m.actUntil = this.world.now + dur;
    this.ops.act(m.id, pose, held, dur, icon);
  }

  /** A colleague not in the gathering when possible, for `{nome}`. */
  private colleague(g: Gathering): string | undefined {
    const inside = new Set(g.members.map((m) => m.id));
    const outside: string[] = [];
    const all: string[] = [];
    for (const a of this.world.actors()) {
      if (a.removed) continue;
      all.push(a.view.name);
      if (!inside.has(a.id)) outside.push(a.view.name);
    }
    const pool = outside.length > 0 ? outside : all;
    return pool.length > 0 ? pool[Math.floor(g.rnd() * pool.length)] : undefined;
  }

  private roomName(g: Gathering, who: string): string | undefined {
    const a = this.world.actor(who);
    const own = a ? this.world.rooms.get(a.view.roomId) : undefined;
    if (own && !own.ghost && g.rnd() < 0.6) return own.name;
    const listed = [...this.world.rooms.values()].filter((r) => r.listed && !r.ghost);
    return listed.length > 0 ? listed[Math.floor(g.rnd() * listed.length)]!.name : own?.name;
  }

  // ------------------------------------------------------------------ seats

  private spotFree(s: Spot): boolean {
    return this.world.spots.ownerOf(s.id) === undefined;
  }

  private tvActive(): boolean {
    return this.list.some((g) => (g.kind === 'tv' || g.kind === 'videogame') && g.phase !== 'ended');
  }

  private loungeSeats(): Spot[] {
    const sofa = this.world.spots.ofKind('sofa').filter((s) => s.areaId === 'core:lounge' && this.spotFree(s)).sort((a, b) => a.tx - b.tx);
    const arm = this.world.spots.ofKind('armchair').filter((s) => s.areaId === 'core:lounge' && this.spotFree(s)).sort((a, b) => a.tx - b.tx);
    return [...sofa, ...arm];
  }

  /** Places for `n` people of a kind, in member order; null when they cannot be had. */
  planSeats(kind: GatheringKind, n: number, r: Random): Plan | null {
    const sp = this.world.spots;
    switch (kind) {
      case 'tv': {
        if (this.tvActive()) return null;
        const seats = this.loungeSeats();
        return seats.length >= n ? { spots: seats.slice(0, n) } : null;
      }
      case 'videogame': {
        if (this.tvActive()) return null;
        const seats = this.loungeSeats();
        const sofa = seats.filter((s) => s.kind === 'sofa');
        for (let i = 0; i + 1 < sofa.length; i++) {
          const a = sofa[i]!;
          const b = sofa[i + 1]!;
          if (a.ty === b.ty && b.tx === a.tx + 1) {
            const rest = seats.filter((s) => s !== a && s !== b);
            return rest.length >= n - 2 ? { spots: [a, b, ...rest.slice(0, n - 2)] } : null;
          }
        }
        return null;
      }
      case 'arcade': {
        const m = sp.ofKind('arcade').filter((s) => s.areaId === 'core:lounge');
        return n === 2 && m.length >= 2 && m.every((s) => this.spotFree(s)) ? { spots: [...m].sort((a, b) => a.tx - b.tx).slice(0, 2) } : null;
      }
      case 'pingpong': {
        const ends = sp.ofKind('pingpong').filter((s) => s.areaId === 'core:lounge').sort((a, b) => (a.side ?? 0) - (b.side ?? 0));
        if (ends.length < 2 || !ends.every((s) => this.spotFree(s))) return null;
        const watch = sp.ofKind('watch').filter((s) => s.areaId === 'core:lounge' && this.spotFree(s));
        return watch.length >= n - 2 ? { spots: [ends[0]!, ends[1]!, ...watch.slice(0, n - 2)] } : null;
      }
      case 'talk':
      case 'rps': {
        const pair = sp.findFreeGroup('talk', undefined, r);
        if (!pair) return null;
        const sorted = [...pair].sort((a, b) => (a.side ?? 0) - (b.side ?? 0));
        const spots: Array<Spot | null> = [sorted[0]!, sorted[1]!];
        if (kind === 'talk' && n > 2) return null;
        for (let i = 2; i < n; i++) spots.push(null);
        return { spots: spots.slice(0, Math.max(2, n)) };
      }
      case 'kitchen': {
        const pairs = this.kitchenPairs();
        if (n <= 2) {
          if (pairs.length === 0) return null;
          const p = pairs[Math.floor(r() * pairs.length)]!;
          return { spots: [p[0], p[1]] };
        }
        const doubles: Array<[[Spot, Spot], [Spot, Spot]]> = [];
        for (const p of pairs) {
          const q = pairs.find((o) => o !== p && o[0].ty === p[0].ty && o[0].tx === p[0].tx + 1 && o[0].facing === p[0].facing);
          if (q) doubles.push([p, q]);
        }
        if (doubles.length === 0) return null;
        const [p, q] = doubles[Math.floor(r() * doubles.length)]!;
        return { spots: [p[0], p[1], q[0], q[1]].slice(0, n) };
      }
      case 'mirror': {
        const sinks = sp.ofKind('sink').filter((s) => s.areaId === 'core:banheiros' && this.spotFree(s)).sort((a, b) => a.tx - b.tx);
        if (n <= 1) return sinks.length > 0 ? { spots: [sinks[Math.floor(r() * sinks.length)]!] } : null;
        for (let i = 0; i + 1 < sinks.length; i++) {
          if (sinks[i + 1]!.tx === sinks[i]!.tx + 1 && sinks[i + 1]!.ty === sinks[i]!.ty) return { spots: [sinks[i]!, sinks[i + 1]!] };
        }
        return null;
      }
    }
  }

  /** Free pairs of facing kitchen chairs: down over up three rows below, or right facing left two columns on. */
  private kitchenPairs(): Array<[Spot, Spot]> {
    const chairs = this.world.spots.ofKind('cafe_seat').filter((s) => s.areaId === 'core:copa' && this.spotFree(s));
    const at = new Map<string, Spot>();
    for (const c of chairs) at.set(`${c.tx},${c.ty}`, c);
    const out: Array<[Spot, Spot]> = [];
    for (const c of chairs) {
      if (c.facing === 'down') {
        const o = at.get(`${c.tx},${c.ty + 3}`);
        if (o && o.facing === 'up') out.push([c, o]);
      } else if (c.facing === 'right') {
        const o = at.get(`${c.tx + 2},${c.ty}`);
        if (o && o.facing === 'left') out.push([c, o]);
      }
    }
    return out;
  }

  /** The best free standing tile by the players: just above, level, then below; never right above one. */
  private standingTile(g: Gathering): { tx: number; ty: number } | null {
    const players = this.players(g).map((m) => m.spot ?? m.tile).filter((p): p is { tx: number; ty: number } => !!p);
    if (players.length === 0) return null;
    const { width, height, grid } = this.world.building;
    const taken = new Set<number>();
    for (const a of this.world.actors()) taken.add(a.ty * width + a.tx);
    for (const x of this.list) for (const m of x.members) if (m.tile && !m.left) taken.add(m.tile.ty * width + m.tile.tx);
    for (const p of players) taken.add(p.ty * width + p.tx);
    const rows = [-1, 0, 1, 2, 3, -2];
    const cols = [0, -1, 1, -2, 2];
    for (const dy of rows) {
      for (const p of players) {
        for (const dx of cols) {
          const tx = p.tx + dx;
          const ty = p.ty + dy;
          if (tx < 0 || ty < 0 || tx >= width || ty >= height) continue;
          if (grid[ty * width + tx] !== 1 || taken.has(ty * width + tx)) continue;
          if (players.some((q) => q.tx === tx && q.ty === ty + 1)) continue;
          return { tx, ty };
        }
      }
    }
    return null;
  }

  // ------------------------------------------------------------------ starting

  private startKind(host: Actor, kind: GatheringKind, cands: Actor[], r: Random): boolean {
    const info = GATHERING_KINDS[kind];
    const anyVain = cands.some((c) => this.has(c.id, 'vaidade'));
    const want = Math.min(inviteCount(kind, r, anyVain), cands.length, info.max - 1);
    const ranked = cands
      .map((c) => {
        const p = this.personality(c.id);
        const sleepy = this.world.isSleepy(c);
        const score = inviteScore(kind, {
          traits: p?.traits ?? [], sociability: p?.sociability ?? 0.5, bond: this.ops.bond(host.id, c.id), sleepy,
        }, r());
        return { c, score, sleepy };
      })
      .sort((a, b) => b.score - a.score || (a.c.id < b.c.id ? -1 : 1));
    const need = info.min - 1;
    const chosen: Actor[] = [];
    for (const x of ranked) {
      if (chosen.length >= want) break;
      if (chosen.length >= need && x.sleepy && r() >= 0.35) continue;
      chosen.push(x.c);
    }
    if (chosen.length < need) return false;
    return this.begin(host, kind, chosen, r);
  }

  /** Creates the gathering with its host and invitees, when places can be found for them. */
  private begin(host: Actor, kind: GatheringKind, invitees: Actor[], r: Random): boolean {
    const info = GATHERING_KINDS[kind];
    let people = [host, ...invitees];
    let plan: Plan | null = null;
    while (people.length >= Math.max(1, info.min)) {
      plan = this.planSeats(kind, people.length, r);
      if (plan) break;
      people = people.slice(0, -1);
    }
    if (!plan) return false;
    const now = this.world.now;
    const id = this.nextId++;
    const g: Gathering = {
      id, kind, host: host.id, members: [], phase: 'gather', created: now, start: 0, end: 0, next: 0, step: 0,
      rnd: this.makeRandom(Math.floor(r() * 4294967296)), programme: null, bet: 0, score: [0, 0],
      hands: ['none', 'none'], ties: 0, rematches: 0, winner: null, loser: null, seats: [], lastLine: null,
      lastSpeaker: null, pending: [], roundEnd: 0, lastBeat: now, settled: false,
    };
    const owner = gatheringOwner(id);
    const match = isMatchKind(kind);
    people.forEach((p, i) => {
      const spot = plan!.spots[i] ?? null;
      if (spot) {
        this.world.spots.reserve(spot.id, owner);
        g.seats.push(spot.id);
      }
      const role: Role = match ? (i < 2 ? 'player' : 'watcher') : kind === 'kitchen' || kind === 'talk' ? 'talker' : 'player';
      g.members.push(this.newMember(p.id, role, spot, false));
    });
    for (const m of g.members) if (!m.spot) m.tile = this.standingTile(g);
    if (g.members.some((m) => !m.spot && !m.tile)) {
      // Nowhere to stand: those without a place stay out.
      g.members = g.members.filter((m) => m.spot || m.tile);
      if (g.members.length < Math.max(1, info.min)) {
        for (const s of g.seats) this.world.spots.release(s, owner);
        return false;
      }
    }
    this.list.push(g);
    if (kind === 'tv') g.programme = this.programmeFor(host.id, g.rnd);
    if (match) {
      const [p1, p2] = this.players(g);
      if (p1 && p2) {
        g.bet = stakeFor({
          kind, coins: [this.wallets.coins(p1.id), this.wallets.coins(p2.id)],
          traits: [this.traits(p1.id), this.traits(p2.id)], hostTraits: this.traits(host.id),
          rivals: this.ops.bond(p1.id, p2.id) === 'rivalidade',
        }, g.rnd);
      }
    }
    for (const m of g.members) this.sendThere(g, m);
    this.invite(g);
    return true;
  }

  private newMember(id: string, role: Role, spot: Spot | null, late: boolean): Member {
    return {
      id, role, spot, tile: null, arrived: false, left: false, late, pose: null, held: 'none', actPose: null,
      actUntil: 0, drink: 'none', asleep: false,
    };
  }

  private programmeFor(host: string, r: Random): TvProgramme {
    if (this.has(host, 'esporte') && r() < 0.7) return 'futebol';
    if (this.has(host, 'series') && r() < 0.6) return 'novela';
    const x = r();
    return x < 0.4 ? 'futebol' : x < 0.75 ? 'novela' : 'desenho';
  }

  /** The walk there (a kitchen member fetches a drink first) and the stay. */
  private sendThere(g: Gathering, m: Member): void {
    const a = this.world.actor(m.id);
    if (!a) return;
    const w = this.world;
    // Someone idling between outings drops that stay to come along.
    if (a.step || a.queue.length > 0) w.interrupt(a);
    if (g.kind === 'kitchen') {
      const coffee = this.has(m.id, 'cafeina') || g.rnd() < 0.65;
      if (g.rnd() < 0.8) {
        const kindSpot = coffee ? 'coffee' : 'water';
        const machine = w.spots.findFree(kindSpot, a.id, { filter: (s) => s.areaId === 'core:copa', random: g.rnd })
          ?? w.spots.findFree(kindSpot, a.id, { random: g.rnd });
        if (machine && w.spots.reserve(machine.id, a.id)) {
          a.temps.add(machine.id);
          w.planToSpot(a, machine);
          const busy = machine.furnitureId ? w.furniture(machine.furnitureId) : undefined;
          const step: Parameters<World['push']>[1] = { k: 'act', pose: 'use', held: 'none', dur: coffee ? 1500 : 900, t: 0 };
          if (busy) step.busy = busy;
          w.push(a, step);
          m.drink = coffee ? 'coffee' : 'water';
          a.carry = m.drink;
        }
      }
    }
    // The drink is carried from the machine on: only the walk after it holds it.
    const from = a.queue.length;
    if (m.spot) w.planToSpot(a, m.spot);
    else if (m.tile) w.planToTile(a, m.tile.tx, m.tile.ty, { face: this.faceTowardsPlayers(g, m.tile) });
    if (m.drink !== 'none') {
      for (let i = from; i < a.queue.length; i++) {
        const s = a.queue[i]!;
        if (s.k === 'go') s.held = m.drink;
      }
    }
    this.ops.gather(m.id, g.id, GATHER_STEP_MAX, null, m.drink);
  }

  private faceTowardsPlayers(g: Gathering, t: { tx: number; ty: number }): 'up' | 'down' | 'left' | 'right' {
    const p = this.players(g)[0]?.spot;
    if (!p) return 'up';
    const dx = p.tx - t.tx;
    const dy = p.ty - t.ty;
    if (Math.abs(dx) > Math.abs(dy)) return dx > 0 ? 'right' : 'left';
    return dy > 0 ? 'down' : 'up';
  }

  private invite(g: Gathering): void {
    const now = this.world.now;
    const host = g.host;
    const guests = g.members.filter((m) => m.id !== host);
    const first = guests[0];
    let key: LineKey;
    const vars: LineVars = {};
    switch (g.kind) {
      case 'tv':
        key = g.rnd() < 0.5 ? 'inviteTv' : g.programme === 'novela' ? 'inviteNovela' : g.programme === 'desenho' ? 'inviteDesenho' : 'inviteFutebol';
        break;
      case 'pingpong':
        key = first && this.ops.bond(host, first.id) === 'rivalidade' ? 'invitePingpongRival' : 'invitePingpong';
        break;
      case 'kitchen':
        key = this.has(host, 'fofoca') ? 'inviteKitchenGossip' : 'inviteKitchen';
        break;
      case 'rps':
        key = g.bet > 0 ? 'inviteRps' : 'inviteRpsHonor';
        if (g.bet > 0) vars.v = g.bet;
        break;
      case 'videogame': key = 'inviteVideogame'; break;
      case 'arcade': key = 'inviteArcade'; break;
      case 'talk': key = 'inviteTalk'; break;
      case 'mirror': key = 'inviteMirror'; break;
    }
    if (first) vars.nome = this.name(first.id);
    if (guests.length > 0 || g.kind !== 'mirror') this.speak(g, host, key, vars);
    guests.forEach((m, i) => {
      const a = this.world.actor(m.id);
      let answer: LineKey = 'accept';
      if (a && this.world.isSleepy(a)) answer = 'woken';
      else if (g.kind === 'rps' && g.bet === 0) answer = 'acceptHonor';
      else if (isMatchKind(g.kind) && g.bet > 0 && m.role === 'player') answer = this.has(m.id, 'economia') ? 'acceptBetEconomia' : 'acceptBet';
      this.later(g, m.id, now + 900 + 650 * i, answer);
    });
  }

  // ------------------------------------------------------------------ joining

  /** The best running gathering this character may join, joined; false when there is none. */
  private joinBest(a: Actor, r: Random): boolean {
    let best: Gathering | null = null;
    let bestScore = -Infinity;
    for (const g of this.list) {
      if (g.phase !== 'gather' && g.phase !== 'run') continue;
      if (g.kind === 'talk' || g.kind === 'arcade' || g.kind === 'mirror') continue;
      if (this.present(g).length >= GATHERING_KINDS[g.kind].max) continue;
      if (!this.joinPlace(g)) continue;
      const s = this.joinScore(g, a.id, r());
      if (s > bestScore) {
        bestScore = s;
        best = g;
      }
    }
    if (!best) return false;
    const place = this.joinPlace(best);
    if (!place) return false;
    const role: Role = best.kind === 'kitchen' ? 'talker' : isMatchKind(best.kind) ? 'watcher' : 'player';
    const m = this.newMember(a.id, role, place.spot, true);
    m.tile = place.tile;
    if (place.spot) {
      this.world.spots.reserve(place.spot.id, gatheringOwner(best.id));
      best.seats.push(place.spot.id);
    }
    best.members.push(m);
    this.sendThere(best, m);
    this.sayText(best, a.id, joinLine(best.kind));
    if (best.phase === 'run') this.applyBasePose(best, m);
    return true;
  }

  joinScore(g: Gathering, id: string, r: number): number {
    let s = isMatchKind(g.kind) ? 0.8 : 1;
    if (g.kind === 'tv') s *= this.has(id, 'series') ? 3 : 1.4;
    else if (g.kind === 'kitchen') s *= this.has(id, 'fofoca') || this.has(id, 'cafeina') ? 2.5 : 1;
    else if (this.has(id, 'competicao') || this.has(id, 'esporte') || this.has(id, 'games')) s *= 2;
    for (const m of this.present(g)) if (this.ops.bond(id, m.id) === 'amizade') s += 0.8;
    return s * (0.6 + 0.8 * r);
  }

  private joinPlace(g: Gathering): { spot: Spot | null; tile: { tx: number; ty: number } | null } | null {
    const sp = this.world.spots;
    switch (g.kind) {
      case 'tv':
      case 'videogame': {
        const s = this.loungeSeats()[0];
        return s ? { spot: s, tile: null } : null;
      }
      case 'pingpong': {
        const s = sp.ofKind('watch').find((x) => x.areaId === 'core:lounge' && this.spotFree(x));
        return s ? { spot: s, tile: null } : null;
      }
      case 'kitchen': {
        const mine = g.seats.map((id) => sp.get(id)).filter((s): s is Spot => !!s);
        const free = sp.ofKind('cafe_seat').filter((s) => s.areaId === 'core:copa' && this.spotFree(s));
        const near = (s: Spot): number => Math.min(...mine.map((o) => Math.abs(o.tx - s.tx) + Math.abs(o.ty - s.ty)));
        free.sort((a, b) => near(a) - near(b));
        const s = free[0];
        return s && near(s) <= 3 ? { spot: s, tile: null } : null;
      }
      case 'rps': {
        const t = this.standingTile(g);
        return t ? { spot: null, tile: t } : null;
      }
      default:
        return null;
    }
  }

  // ------------------------------------------------------------------ running

  private arrivedNow(g: Gathering): void {
    for (const m of g.members) {
      if (m.arrived || m.left) continue;
      const a = this.world.actor(m.id);
      if (a && a.step?.k === 'gather' && a.step.gathering === g.id) {
        m.arrived = true;
        if (g.phase === 'run') this.applyBasePose(g, m);
      }
    }
  }

  private stepGathering(g: Gathering, now: number): void {
    this.arrivedNow(g);
    for (let i = 0; i < g.pending.length; ) {
      const p = g.pending[i]!;
      if (now >= p.at) {
        g.pending.splice(i, 1);
        const m = g.members.find((x) => x.id === p.who);
        if (m && !m.left) this.sayText(g, p.who, p.text);
      } else i++;
    }
    switch (g.phase) {
      case 'gather': {
        const info = GATHERING_KINDS[g.kind];
        const here = g.members.filter((m) => m.arrived && !m.left).length;
        const min = Math.max(1, info.min);
        const waiting = g.members.some((m) => !m.left && !m.late && !m.arrived && m.role !== 'watcher');
        if (!waiting && here >= min) this.run(g, now);
        else if (now - g.created >= GATHER_TIMEOUT_MS) {
          if (isMatchKind(g.kind) || here < min) this.finish(g, true);
          else {
            for (const m of g.members) if (!m.arrived) m.late = true;
            this.run(g, now);
          }
        }
        return;
      }
      case 'run':
        if (now >= g.next) this.beat(g, now);
        return;
      case 'final':
        if (now >= g.end) this.finish(g, true);
        return;
      case 'ended':
        return;
    }
  }

  private between(g: Gathering, lo: number, hi: number): number {
    return lo + (hi - lo) * g.rnd();
  }

  private run(g: Gathering, now: number): void {
    g.phase = 'run';
    g.start = now;
    g.lastBeat = now;
    g.step = 0;
    switch (g.kind) {
      case 'tv':
        g.end = now + this.between(g, 30_000, 65_000);
        g.next = now + 1500;
        break;
      case 'videogame':
      case 'arcade':
        g.roundEnd = now + this.between(g, 7000, 10_000);
        g.end = Infinity;
        g.next = now + 1200;
        break;
      case 'pingpong':
        g.end = Infinity;
        g.next = now + this.between(g, 1800, 3000);
        break;
      case 'kitchen':
        g.end = now + this.between(g, 24_000, 45_000);
        g.next = now + 500;
        break;
      case 'talk':
        g.end = now + this.between(g, 10_000, 18_000);
        g.next = now + 400;
        break;
      case 'rps':
        g.end = Infinity;
        g.next = now;
        break;
      case 'mirror':
        g.end = now + this.between(g, 6000, 11_000);
        g.next = now + this.between(g, 2000, 3500);
        break;
    }
    for (const m of g.members) if (m.arrived && !m.left) this.applyBasePose(g, m);
  }

  private applyBasePose(g: Gathering, m: Member): void {
    let pose: Pose | null = null;
    let held: HeldItem = 'none';
    switch (g.kind) {
      case 'tv':
        if (this.has(m.id, 'series') || this.has(m.id, 'sonecas') || g.rnd() < 0.3) {
          pose = 'wait';
          held = 'popcorn';
        } else pose = 'sit';
        break;
      case 'videogame':
        if (m.role === 'player') {
          pose = 'game';
          held = 'controller';
        } else pose = 'sit';
        break;
      case 'arcade':
        pose = 'use';
        break;
      case 'pingpong':
        if (m.role === 'player') {
          pose = 'play';
          held = 'paddle';
        } else pose = 'stand';
        break;
      case 'kitchen':
        pose = 'sit';
        held = m.drink;
        break;
      case 'mirror':
        pose = 'groom';
        held = g.rnd() < 0.5 ? 'lipstick' : 'comb';
        break;
      case 'talk':
      case 'rps':
        pose = null;
        break;
    }
    m.pose = pose;
    m.held = held;
    const a = this.world.actor(m.id);
    if (a?.step?.k === 'gather' && a.step.gathering === g.id) {
      a.step.pose = pose;
      a.step.held = held;
    }
  }

  private toFinal(g: Gathering, ms: number): void {
    g.phase = 'final';
    g.end = this.world.now + ms;
  }

  private beat(g: Gathering, now: number): void {
    switch (g.kind) {
      case 'tv': return this.beatTv(g, now);
      case 'videogame':
      case 'arcade': return this.beatGame(g, now);
      case 'pingpong': return this.beatPing(g, now);
      case 'kitchen':
      case 'talk': return this.beatTalk(g, now);
      case 'rps': return this.beatRps(g, now);
      case 'mirror': return this.beatMirror(g, now);
    }
  }

  private here(g: Gathering): Member[] {
    return g.members.filter((m) => m.arrived && !m.left);
  }

  private any<T>(g: Gathering, list: readonly T[]): T | undefined {
    return list.length > 0 ? list[Math.floor(g.rnd() * list.length)] : undefined;
  }

  private beatTv(g: Gathering, now: number): void {
    const here = this.here(g);
    if (now >= g.end) {
      const who = this.any(g, here);
      if (who) this.speak(g, who.id, 'tvEnd');
      this.toFinal(g, 1400);
      return;
    }
    if (now - g.start >= (g.end - g.start) / 2) {
      for (const m of here) {
        if (!m.asleep && this.has(m.id, 'sonecas')) {
          m.asleep = true;
          m.pose = 'sleep';
          m.held = 'none';
          const a = this.world.actor(m.id);
          if (a?.step?.k === 'gather') {
            a.step.pose = 'sleep';
            a.step.held = 'none';
          }
          this.ops.act(m.id, 'sleep', 'none', Math.max(0, g.end - now), 'zzz');
        }
      }
    }
    const awake = here.filter((m) => !m.asleep);
    let next = now + this.between(g, 3500, 6500);
    if (g.programme === 'futebol') {
      const play = footballPlay(now);
      const goalNow = play.goalAt <= now ? play.goalAt : play.goalAt - 7000;
      if (goalNow > g.lastBeat && goalNow <= now) {
        const home = footballPlay(goalNow).home;
        for (const m of awake) {
          if (home) {
            this.act(g, m, 'cheer', m.held, 1900);
            const a = this.world.actor(m.id);
            if (a && this.has(m.id, 'esporte')) {
              a.view.icon = 'star';
              a.iconUntil = now + 1600;
            }
          } else this.act(g, m, 'sulk', m.held, 1600);
        }
        const who = this.any(g, awake);
        if (who) this.speak(g, who.id, home ? 'tvGoal' : 'tvGoalAgainst');
      } else {
        const x = g.rnd();
        const who = this.any(g, awake);
        if (who && x < 0.3) {
          this.speak(g, who.id, 'tvNearMiss');
          for (const m of awake) if (m !== who) this.ops.emote(m.id, '😱');
        } else if (who && g.rnd() < 0.45) this.speak(g, who.id, 'tvFootball');
      }
      const coming = play.goalAt > now ? play.goalAt : play.goalAt + 7000;
      next = Math.min(next, coming + 150);
    } else if (g.programme === 'novela') {
      const who = this.any(g, awake);
      const x = g.rnd();
      if (who) {
        if (x < 0.3) {
          this.speak(g, who.id, 'tvTwist');
          for (const m of awake) if (m !== who) this.ops.emote(m.id, '😱');
        } else if (x < 0.5) {
          this.speak(g, who.id, 'tvRomance');
          for (const m of awake) this.ops.act(m.id, m.pose ?? 'sit', m.held, 1600, 'heart');
        } else this.speak(g, who.id, 'tvSoap');
      }
    } else {
      const who = this.any(g, awake);
      if (who) {
        if (g.rnd() < 0.45) {
          for (const m of awake) this.act(g, m, 'laugh', m.held, 1600);
          this.speak(g, who.id, 'tvCartoonLaugh');
        } else this.speak(g, who.id, 'tvCartoon');
      }
    }
    g.lastBeat = now;
    g.next = Math.min(next, g.end);
  }

  private skill(id: string): number {
    return this.personality(id)?.skill ?? 0.5;
  }

  private beatGame(g: Gathering, now: number): void {
    const [p1, p2] = this.players(g);
    if (!p1 || !p2) return;
    if (now >= g.roundEnd) {
      const firstWins = g.rnd() < winChance(this.skill(p1.id), this.skill(p2.id));
      const [w, l] = firstWins ? [p1, p2] : [p2, p1];
      g.score[firstWins ? 0 : 1] += 1;
      const target = g.kind === 'videogame' ? 2 : 1;
      if (g.score[firstWins ? 0 : 1] >= target) {
        this.endMatch(g, w, l);
        return;
      }
      this.act(g, w, 'cheer', w.held, 1500);
      this.act(g, l, 'sulk', l.held, 1500);
      this.speak(g, w.id, 'gameRound');
      g.roundEnd = now + 1500 + this.between(g, 7000, 10_000);
      g.next = now + this.between(g, 2000, 3400);
      return;
    }
    const talker = g.step % 2 === 0 ? p1 : p2;
    g.step += 1;
    if (g.rnd() < 0.75) this.speak(g, talker.id, 'gameTrash');
    for (const m of this.here(g)) {
      if (m.role !== 'watcher' || g.rnd() >= 0.35) continue;
      const named = g.rnd() < 0.6 ? (g.rnd() < 0.5 ? p1 : p2) : null;
      this.act(g, m, 'cheer', m.held, 1200);
      this.speak(g, m.id, 'gameCheer', named ? { nome: this.name(named.id) } : {});
    }
    g.next = Math.min(now + this.between(g, 2000, 3400), g.roundEnd);
  }

  private beatPing(g: Gathering, now: number): void {
    const [p1, p2] = this.players(g);
    if (!p1 || !p2) return;
    const firstScores = g.rnd() < winChance(this.skill(p1.id), this.skill(p2.id));
    const i = firstScores ? 0 : 1;
    g.score[i] += 1;
    const scorer = firstScores ? p1 : p2;
    const other = firstScores ? p2 : p1;
    if (g.score[i] >= 5) {
      this.endMatch(g, scorer, other);
      return;
    }
    if (g.rnd() < 0.6) {
      if (g.rnd() < 0.5) this.sayText(g, scorer.id, firstScores ? pingpongScoreLine(g.score[0], g.score[1]) : pingpongScoreLine(g.score[1], g.score[0]));
      else this.speak(g, scorer.id, 'pingPoint');
    }
    for (const m of this.here(g)) {
      if (m.role !== 'watcher' || g.rnd() >= 0.4) continue;
      this.act(g, m, 'cheer', m.held, 1200);
      this.speak(g, m.id, 'pingCheer', g.rnd() < 0.4 ? { nome: this.name(scorer.id) } : {});
    }
    g.next = now + this.between(g, 2200, 3800);
  }

  /** The end of a video game, arcade or ping-pong match. */
  private endMatch(g: Gathering, w: Member, l: Member): void {
    const now = this.world.now;
    g.winner = w.id;
    g.loser = l.id;
    this.act(g, w, 'cheer', w.held, 3000, 'trophy');
    this.act(g, l, 'sulk', l.held, 3000);
    if (g.kind === 'pingpong') {
      const hi = Math.max(g.score[0], g.score[1]);
      const lo = Math.min(g.score[0], g.score[1]);
      this.speak(g, w.id, 'pingFinal', { a: hi, b: lo });
    } else this.speak(g, w.id, 'gameRound');
    this.later(g, l.id, now + 1000, 'rpsLoss');
    for (const m of this.here(g)) {
      if (m.role === 'watcher') this.act(g, m, g.rnd() < 0.5 ? 'cheer' : 'laugh', m.held, 1800);
    }
    this.settle(g, w.id, l.id);
    this.toFinal(g, 3400);
  }

  private beatTalk(g: Gathering, now: number): void {
    const here = this.here(g);
    if (now >= g.end || here.length < 2) {
      this.toFinal(g, 900);
      return;
    }
    let speaker: Member | null = null;
    let best = -Infinity;
    for (const m of here) {
      if (m.id === g.lastSpeaker) continue;
      const s = (this.personality(m.id)?.sociability ?? 0.5) + g.rnd();
      if (s > best) {
        best = s;
        speaker = m;
      }
    }
    if (!speaker) return;
    const others = here.filter((m) => m !== speaker);
    let topic: TraitId | 'work' | 'generic' | 'other' = 'other';
    const tod = timeOfDay(now);
    if (g.rnd() < 0.12 && tod && tod !== g.lastLine) this.sayText(g, speaker.id, tod, 1700);
    else if (g.rnd() < 0.08) this.sayText(g, speaker.id, this.personality(speaker.id)?.catchphrase ?? 'Bora!', 1700);
    else {
      const mine = this.traits(speaker.id).filter((t) => TOPIC_TRAITS.includes(t));
      if (mine.length > 0 && g.rnd() < 0.65) topic = mine[Math.floor(g.rnd() * mine.length)]!;
      else topic = g.rnd() < 0.6 ? 'work' : 'generic';
      const key: LineKey = topic === 'work' ? 'topicWork' : topic === 'generic' ? 'topicGeneric' : TOPIC_KEY[topic]!;
      const vars: LineVars = {};
      const nome = this.colleague(g);
      if (nome !== undefined) vars.nome = nome;
      const sala = this.roomName(g, speaker.id);
      if (sala !== undefined) vars.sala = sala;
      this.speak(g, speaker.id, key, vars, 1700);
    }
    this.ops.act(speaker.id, 'talk', speaker.held === 'none' ? speaker.drink : speaker.held, 1700);
    if (topic === 'piadas') {
      for (const m of others) this.act(g, m, 'laugh', m.held, 1600);
      const loud = this.any(g, others);
      if (loud) this.later(g, loud.id, now + 800, 'laugh');
    } else if (topic === 'fofoca') {
      for (const m of others) this.ops.emote(m.id, '👀');
    } else if (g.rnd() < 0.45) {
      const r = this.any(g, others);
      if (r) this.later(g, r.id, now + 1100, 'react');
    }
    for (const m of others) if (m.drink !== 'none' && g.rnd() < 0.2) this.act(g, m, 'drink', m.drink, 1400);
    g.next = Math.min(now + this.between(g, 2400, 4200), g.end);
  }

  private beatRps(g: Gathering, now: number): void {
    const [p1, p2] = this.players(g);
    if (!p1 || !p2) return;
    const s = g.step;
    if (s <= 2) {
      const count = LINES.rps.count[s]!;
      this.ops.act(p1.id, 'rps', 'none', RPS_STEP, undefined);
      this.ops.act(p2.id, 'rps', 'none', RPS_STEP, undefined);
      if (s === 0) {
        this.ops.emote(p1.id, '✊');
        this.ops.emote(p2.id, '✊');
      }
      this.sayText(g, g.host === p2.id ? p2.id : p1.id, count, RPS_STEP * 2);
      g.step += 1;
      g.next = now + RPS_STEP;
      return;
    }
    if (s === 3) {
      const hand = (m: Member): HeldItem => (this.has(m.id, 'competicao') && g.rnd() < 0.2 ? 'rock' : HANDS[Math.floor(g.rnd() * 3)]!);
      g.hands = [hand(p1), hand(p2)];
      this.ops.act(p1.id, 'rps', g.hands[0], 2200, HAND_ICON[g.hands[0]]);
      this.ops.act(p2.id, 'rps', g.hands[1], 2200, HAND_ICON[g.hands[1]]);
      g.step = 4;
      g.next = now + 1500;
      return;
    }
    const out = rpsOutcome(g.hands[0], g.hands[1]);
    if (out === 0) {
      g.ties += 1;
      this.act(g, p1, 'laugh', 'none', 1000);
      this.act(g, p2, 'laugh', 'none', 1000);
      if (g.ties >= 3) {
        this.speak(g, p1.id, 'rpsStalemate');
        this.toFinal(g, 1600);
        return;
      }
      this.speak(g, p1.id, 'rpsTie');
      g.step = 0;
      g.next = now + 1400;
      return;
    }
    const [w, l] = out > 0 ? [p1, p2] : [p2, p1];
    g.winner = w.id;
    g.loser = l.id;
    this.act(g, w, 'cheer', 'none', 2600, g.bet > 0 ? 'coin' : 'trophy');
    this.act(g, l, 'sulk', 'none', 2600);
    this.speak(g, w.id, g.bet > 0 ? 'rpsWin' : 'rpsWinHonor');
    this.later(g, l.id, now + 1000, 'rpsLoss');
    const watchers = this.here(g).filter((m) => m.role === 'watcher');
    for (const m of watchers) this.act(g, m, 'laugh', 'none', 1600);
    const one = this.any(g, watchers);
    if (one) this.later(g, one.id, now + 600, 'rpsWatcher');
    this.settle(g, w.id, l.id);
    const keen = this.has(l.id, 'competicao') || this.has(l.id, 'apostas');
    const canPay = g.bet === 0 || this.wallets.coins(l.id) >= 1;
    if (g.rematches === 0 && keen && canPay && g.rnd() < 0.6) {
      g.rematches += 1;
      this.later(g, l.id, now + 2200, 'rpsRematch');
      if (g.bet > 0) g.bet = Math.min(g.bet, this.wallets.coins(p1.id), this.wallets.coins(p2.id));
      g.ties = 0;
      g.step = 0;
      g.settled = false;
      g.winner = g.loser = null;
      g.next = now + 3400;
      return;
    }
    this.toFinal(g, 2900);
  }

  private beatMirror(g: Gathering, now: number): void {
    const here = this.here(g);
    if (now >= g.end) {
      for (const m of here) {
        this.ops.act(m.id, m.pose ?? 'groom', m.held, 1800, 'sparkle');
        this.addEffect({ kind: 'sparkle', fromId: m.id, at: now, duration: 1800 });
        if (m.held === 'lipstick' && g.rnd() < 0.6) this.speak(g, m.id, 'mirrorLipstick');
        else this.speak(g, m.id, 'mirrorSolo');
        m.pose = 'stand';
        m.held = 'none';
        const a = this.world.actor(m.id);
        if (a?.step?.k === 'gather') {
          a.step.pose = 'stand';
          a.step.held = 'none';
        }
      }
      this.toFinal(g, 1600);
      return;
    }
    if (here.length >= 2) {
      const who = here[g.step % here.length]!;
      g.step += 1;
      this.speak(g, who.id, 'mirrorPair');
    } else if (here[0] && g.rnd() < 0.3) {
      this.ops.emote(here[0].id, g.rnd() < 0.5 ? '💅' : '✨');
    }
    g.next = Math.min(now + this.between(g, 2600, 3600), g.end);
  }

  // ------------------------------------------------------------------ leaving and ending

  private memberLeft(g: Gathering, m: Member): void {
    const left = this.present(g);
    if (left.length === 0) {
      this.finish(g, true);
      return;
    }
    const info = GATHERING_KINDS[g.kind];
    if (g.phase === 'gather') {
      // A match is made between its two players: without one of them it is called off.
      if (left.length < Math.max(1, info.min) || (isMatchKind(g.kind) && m.role === 'player')) this.finish(g, true);
      return;
    }
    if (g.phase !== 'run') return;
    if (isMatchKind(g.kind) && m.role === 'player') {
      const other = this.players(g).find((p) => p !== m && !p.left);
      if (other) {
        g.winner = other.id;
        g.loser = m.id;
        this.act(g, other, 'cheer', other.held, 1600);
        this.sayText(g, other.id, LINES.walkover);
        this.settle(g, other.id, m.id);
      }
      this.toFinal(g, 1800);
      return;
    }
    if (g.kind !== 'mirror' && left.length < 2) this.toFinal(g, 1200);
  }

  /** Ends a gathering: the seats go free and everyone still in it is let go. */
  private finish(g: Gathering, sendHome: boolean): void {
    if (g.phase === 'ended') return;
    g.phase = 'ended';
    const owner = gatheringOwner(g.id);
    for (const id of g.seats) this.world.spots.release(id, owner);
    this.world.spots.releaseAll(owner);
    for (const m of g.members) {
      if (m.left) continue;
      m.left = true;
      const a = this.world.actor(m.id);
      if (!a || a.gathering !== g.id) continue;
      this.ops.release(m.id);
      if (sendHome) this.sendHome(a);
    }
  }

  /** Back as after an outing; one in the middle of a step that cannot be cut goes once it is done. */
  private sendHome(a: Actor): void {
    if (a.step && !INTERRUPTIBLE.has(a.step.k)) {
      if (!this.homeward.includes(a.id)) this.homeward.push(a.id);
      return;
    }
    this.ops.returnHome(a.id);
  }

  private sendHomeward(): void {
    for (let i = this.homeward.length - 1; i >= 0; i--) {
      const a = this.world.actor(this.homeward[i]!);
      if (a && a.step && !INTERRUPTIBLE.has(a.step.k)) continue;
      this.homeward.splice(i, 1);
      if (a && !a.removed && a.gathering === null && a.mode === 'idle') this.ops.returnHome(a.id);
    }
  }

  // ------------------------------------------------------------------ coins

  private addEffect(e: SocialEffect): void {
    this.effectList.push(e);
    if (this.effectList.length > EFFECTS_MAX) this.effectList.shift();
  }

  /** Counts the match and moves the stake from loser to winner. */
  private settle(g: Gathering, winner: string, loser: string): void {
    if (g.settled) return;
    g.settled = true;
    const now = this.world.now;
    this.wallets.recordMatch(winner, loser, now);
    const winnerName = this.name(winner);
    const loserName = this.name(loser);
    const score = g.kind === 'pingpong' || g.kind === 'videogame' ? g.score : undefined;
    const stakeTexts = settleTexts({ kind: g.kind, winnerName, loserName, amount: Math.min(g.bet, this.wallets.coins(loser)), score });
    let moved = 0;
    if (g.bet > 0) {
      moved = this.wallets.transfer(loser, winner, Math.min(g.bet, this.wallets.coins(loser)), GATHERING_KINDS[g.kind].emoji, {
        from: stakeTexts.from,
        to: stakeTexts.to,
      }, now);
    }
    const wa = this.world.actor(winner);
    const la = this.world.actor(loser);
    if (moved > 0) {
      if (wa) this.world.emitCoins(wa, moved);
      if (la) this.world.emitCoins(la, -moved);
      this.addEffect({ kind: 'coins', fromId: loser, toId: winner, amount: moved, at: now, duration: 1400 });
    }
    const text = settleTexts({ kind: g.kind, winnerName, loserName, amount: moved, score }).event;
    const seat = g.seats[0] ? this.world.spots.get(g.seats[0]) : undefined;
    const area = seat?.areaId ?? (wa?.at?.areaId);
    const place = placeName(area, (id) => this.world.rooms.get(id)?.name);
    this.events.push({ time: now, icon: GATHERING_KINDS[g.kind].emoji, agent: winner, text, place });
  }
}

/** 1 when the first hand wins, -1 when the second does, 0 for a tie. */
export function rpsOutcome(a: HeldItem, b: HeldItem): number {
  if (a === b) return 0;
  const beats: Record<string, string> = { rock: 'scissors', paper: 'rock', scissors: 'paper' };
  return beats[a] === b ? 1 : -1;
}
