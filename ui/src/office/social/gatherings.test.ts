import { describe, expect, it } from 'vitest';

import type { TraitId } from '../characters/types';
import { fnv1a, mulberry32 } from '../engine/random';
import {
  GATHER_TIMEOUT_MS, inviteCount, inviteScore, kindWeight, stakeFor, type Gathering, type RankInput, type StakeInput,
} from './gatherings';
import { GATHERING_KINDS, isMatchKind, type GatheringKind } from './kinds';
import { LINES } from './lines';
import { makeSim, SIM_IDS, type Sim } from './simkit';
import { FOOTBALL_PLAY_MS, footballPlay } from './types';

/** A random source that returns the given values in turn (the last one forever). */
const seq = (...v: number[]): (() => number) => {
  let i = 0;
  return () => v[Math.min(i++, v.length - 1)]!;
};

const totalCoins = (s: Sim): number => SIM_IDS.reduce((n, id) => n + s.wallets.coins(id), 0);

/** Runs 30 simulated minutes with members going to work and back, checking the invariants each frame. */
function simulate(seed: number): { hash: number; kinds: Set<GatheringKind>; settled: number; walkovers: number } {
  const s = makeSim(seed);
  const flips = mulberry32(seed * 31 + 7);
  const coins = totalCoins(s);
  const seen = new Map<number, number>();
  const kinds = new Set<GatheringKind>();
  let hash = 2166136261;
  let walkovers = 0;
  let calledAway: { g: Gathering; other: string } | null = null;
  for (let i = 0; i < 18_000; i++) {
    s.frame(100);
    if (i % 300 === 299) {
      const id = SIM_IDS[1 + Math.floor(flips() * 8)]!;
      s.setStatus(id, s.status(id) === 'idle' ? 'working' : 'idle');
    }
    const live = new Set<number>();
    for (const g of s.social.gatherings()) {
      kinds.add(g.kind);
      if (g.phase !== 'ended') live.add(g.id);
      const players = g.members.filter((m) => m.role === 'player').slice(0, 2);
      if (isMatchKind(g.kind) && seen.get(g.id) !== g.bet && players.length === 2 && !g.settled) {
        seen.set(g.id, g.bet);
        expect(g.bet).toBeLessThanOrEqual(50);
        expect(g.bet).toBeLessThanOrEqual(Math.min(...players.map((p) => s.wallets.coins(p.id))));
      }
      // Once per run, call a match player away to work in the middle of the game.
      if (!calledAway && walkovers === 0 && isMatchKind(g.kind) && g.phase === 'run' && g.kind !== 'rps' && players.length === 2) {
        const [p1, p2] = players as [typeof players[0], typeof players[0]];
        calledAway = { g, other: p2.id };
        s.setStatus(p1.id, 'working');
      }
    }
    if (calledAway) {
      expect(calledAway.g.winner).toBe(calledAway.other);
      expect(s.world.actor(calledAway.other)?.view.speech?.text).toBe('Ganhei por W.O.! 😎');
      calledAway = null;
      walkovers++;
    }
    // Coins only change hands.
    expect(totalCoins(s)).toBe(coins);
    // Seats held for a gathering belong to one still going on.
    for (const [spot, owner] of s.world.spots.entries()) {
      if (owner.startsWith('g:')) expect(live.has(Number(owner.slice(2))), `${spot} held by ${owner}`).toBe(true);
    }
    // Nobody shares a seat; whoever is called to work is out of its gathering; none drags on.
    const at = new Set<string>();
    for (const g of s.social.gatherings()) if (g.phase !== 'ended') expect(s.world.now - g.created).toBeLessThan(180_000);
    for (const a of s.world.actors()) {
      if (a.mode !== 'idle') expect(a.gathering).toBeNull();
      if (!a.at || a.at.kind === 'elevator') continue;
      expect(at.has(a.at.id), `${a.at.id} taken twice`).toBe(false);
      at.add(a.at.id);
    }
    if (i % 50 === 0) hash = Math.imul(hash ^ s.world.stateHash(), 16777619) >>> 0;
  }
  for (const e of s.social.events.recent()) hash = Math.imul(hash ^ fnv1a(e.text + e.place), 16777619) >>> 0;
  for (const id of SIM_IDS) hash = Math.imul(hash ^ s.wallets.coins(id), 16777619) >>> 0;
  return { hash, kinds, settled: s.social.events.recent().length, walkovers };
}

describe('a day at the office', () => {
  it('keeps its invariants for 30 minutes and replays the same', () => {
    const a = simulate(7);
    const b = simulate(7);
    expect(b.hash).toBe(a.hash);
    expect(a.walkovers).toBe(1);
    expect(a.settled).toBeGreaterThan(0);
    expect(a.kinds.size).toBeGreaterThanOrEqual(5);
   }, 60_000);
});

/** Everyone asleep at their desk: free to be invited, nothing else going on. */
function settledSim(seed = 3, opts: Parameters<typeof makeSim>[1] = {}): Sim {
  const s = makeSim(seed, opts);
  for (const id of SIM_IDS) s.setStatus(id, 'working');
  for (let i = 0; i < 300; i++) s.frame(100);
  for (const id of SIM_IDS) s.setStatus(id, 'idle', s.world.now - 11 * 60_000);
  for (let i = 0; i < 20; i++) s.frame(100);
  return s;
}

describe('starting', () => {
  it.each<[GatheringKind, TraitId[], number]>([
    ['tv', [], 10],
    ['tv', ['series', 'esporte'], 10 * 3 * 1.3],
    ['tv', ['sonecas', 'leitura'], 10 * 1.5 * 0.8],
    ['videogame', ['games', 'competicao', 'timidez'], 9 * 3 * 1.8 * 0.8],
    ['arcade', ['games', 'competicao'], 5 * 2.5 * 1.5],
    ['pingpong', ['esporte', 'calma'], 9 * 3 * 0.7],
    ['pingpong', ['sonecas', 'timidez'], 9 * 0.6 * 0.7],
    ['kitchen', ['fofoca', 'cafeina', 'piadas'], 12 * 2.5 * 2.2 * 1.5],
    ['kitchen', ['timidez', 'calma'], 12 * 0.7 * 1.2],
    ['talk', ['fofoca', 'calma'], 8 * 1.8 * 1.3],
    ['talk', ['piadas', 'timidez'], 8 * 1.5 * 0.6],
    ['rps', ['apostas', 'competicao'], 8 * 3.5 * 1.8],
    ['rps', ['economia', 'calma', 'timidez'], 8 * 0.4 * 0.5 * 0.6],
    ['mirror', ['vaidade'], 10],
  ])('%s with %j weighs %d', (kind, traits, w) => {
    expect(kindWeight(kind, traits)).toBeCloseTo(w, 9);
  });

  it.each<[string, (s: Sim) => void, boolean]>([
    ['asleep at its desk', () => {}, true],
    ['between outings, nothing planned', (s) => {
      const a = s.world.actor('ana')!;
      s.world.interrupt(a);
      const t = s.world.receptionTile(a);
      s.world.placeAtTile(a, t.tx, t.ty);
    }, true],
    ['sitting about the lounge after an outing', (s) => lingerAfterOuting(s, 'ana'), true],
    ['walking to the lounge after an outing', (s) => s.world.returnHome(s.world.actor('ana')!), false],
    ['in the middle of an outing', (s) => {
      const a = s.world.actor('ana')!;
      s.world.push(a, { k: 'act', pose: 'drink', held: 'coffee', dur: 2600, t: 0 });
      s.frame(100);
    }, false],
    ['reacting to something', (s) => { s.world.actor('ana')!.reactUntil = s.world.now + 5000; }, false],
    ['called to work', (s) => { s.setStatus('ana', 'working'); s.frame(100); }, false],
    ['waiting for the user', (s) => {
      const a = s.world.actor('ana')!;
      a.view.info = { ...a.view.info, waitingFor: 'Corrigir erro' };
    }, false],
  ])('can be asked to join in when %s', (_what, set, free) => {
    const s = settledSim();
    set(s);
    expect(s.social.startWith('ana', 'talk')).toBe(free);
  });

  it('calls someone idling about the lounge away from its stay', () => {
    const s = settledSim();
    for (const id of SIM_IDS) if (id !== 'ana' && id !== 'bia') s.setStatus(id, 'working');
    lingerAfterOuting(s, 'bia');
    const bia = s.world.actor('bia')!;
    const sofa = bia.at!;
    expect(s.social.startWith('ana', 'talk')).toBe(true);
    const g = s.social.gatherings().at(-1)!;
    expect(g.members.map((m) => m.id)).toEqual(['ana', 'bia']);
    for (let i = 0; i < 200 && g.phase === 'gather'; i++) s.frame(100);
    expect(g.phase).toBe('run');
    expect(bia.gathering).toBe(g.id);
    expect(s.world.spots.ownerOf(sofa.id)).toBeUndefined();
  });
});

/** Sends a character off as after an outing and lets it settle into its stay about the lounge. */
function lingerAfterOuting(s: Sim, id: string): void {
  const a = s.world.actor(id)!;
  s.world.returnHome(a);
  for (let i = 0; i < 400 && !(a.step?.k === 'act' && a.step.linger); i++) s.frame(100);
  expect(a.step).toMatchObject({ k: 'act', linger: true });
}

describe('inviting', () => {
  it.each<[GatheringKind, number[], boolean, number]>([
    ['tv', [0], false, 1],
    ['tv', [0.99], false, 3],
    ['kitchen', [0.4], false, 1],
    ['kitchen', [0.5], false, 2],
    ['kitchen', [0.99], false, 3],
    ['mirror', [0.4], true, 1],
    ['mirror', [0.6], true, 0],
    ['mirror', [0.1], false, 0],
    ['arcade', [0], false, 1],
    ['talk', [0], false, 1],
    ['pingpong', [0.2], false, 2],
    ['pingpong', [0.4], false, 1],
    ['rps', [0.1], false, 2],
    ['videogame', [0.31], false, 1],
  ])('%s with draws %j (someone vain: %s) invites %d', (kind, draws, vain, n) => {
    expect(inviteCount(kind, seq(...draws), vain)).toBe(n);
  });

  it('ranks friends, rivals, sleepy ones and the vain as written', () => {
    const plain: RankInput = { traits: [], sociability: 0.5, bond: null, sleepy: false };
    const cases: Array<[GatheringKind, Partial<RankInput>, number]> = [
      ['kitchen', {}, 1 + 0.5 + 0.6],
      ['kitchen', { bond: 'amizade' }, 1 + 0.5 + 1.2 + 0.6],
      ['kitchen', { bond: 'rivalidade' }, 1 + 0.5 - 0.8 + 0.6],
      ['pingpong', { bond: 'rivalidade' }, 1 + 0.5 + 1.6 + 0.6],
      ['tv', { sleepy: true, traits: ['series'] }, 3 + 0.5 - 1.5 + 0.6],
      ['mirror', {}, 1 + 0.5 + 0.6 - 2],
      ['mirror', { traits: ['vaidade'] }, 5 + 0.5 + 0.6],
    ];
    for (const [kind, c, want] of cases) expect(inviteScore(kind, { ...plain, ...c }, 0.5)).toBeCloseTo(want, 9);
  });

  it('sends the host and its guests to reserved seats and speaks the invitation and answers', () => {
    const s = settledSim();
    expect(s.social.startWith('pilot', 'kitchen')).toBe(true);
    const g = s.social.gatherings()[0]!;
    expect(g.members.length).toBeGreaterThanOrEqual(2);
    for (const m of g.members) expect(m.role).toBe('talker');
    const owned = [...s.world.spots.entries()].filter(([, o]) => o === `g:${g.id}`).map(([id]) => id);
    expect(owned.sort()).toEqual(g.members.map((m) => m.spot!.id).sort());
    expect(s.world.actor('pilot')?.view.speech).toBeDefined();
    const guest = g.members[1]!;
    expect(s.social.activityOf('pilot')).toEqual({
      kind: 'kitchen', phase: 'gather', stake: 0, others: g.members.slice(1).map((m) => s.world.actor(m.id)!.view.name),
    });
    expect(s.social.activityOf(SIM_IDS.find((id) => !g.members.some((m) => m.id === id))!)).toBeNull();
    s.frame(800);
    expect(s.world.actor(guest.id)?.view.speech).toBeUndefined();
    s.frame(200);
    // A sleepy guest answers as one woken up.
    expect(['Hã? Ah… bora 😴', 'Acordei! Bora.', 'Cinco minutinhos… tá, bora.']).toContain(s.world.actor(guest.id)?.view.speech?.text);
  });
});

describe('stakes', () => {
  const base: StakeInput = { kind: 'rps', coins: [100, 100], traits: [[], []], hostTraits: [], rivals: false };
  it.each<[string, Partial<StakeInput>, number[], number]>([
    ['rps plain', {}, [0.9], 10],
    ['rps with apostas', { traits: [['apostas'], []] }, [0.9], 20],
    ['rps with apostas, competitive host', { traits: [[], ['apostas']], hostTraits: ['competicao'] }, [0.9], 25],
    ['rps with economia', { traits: [['economia'], []] }, [0.9], 5],
    ['rps capped by the poorer', { coins: [100, 7] }, [0.9], 7],
    ['rps of a broke player: honour', { coins: [0, 100] }, [0.9], 0],
    ['pingpong rivals', { kind: 'pingpong', rivals: true }, [0.6], 15],
    ['pingpong rivals, no luck', { kind: 'pingpong', rivals: true }, [0.75], 0],
    ['videogame apostas', { kind: 'videogame', traits: [['apostas'], []] }, [0.1], 10],
    ['arcade competitive host', { kind: 'arcade', hostTraits: ['competicao'] }, [0.3], 10],
    ['arcade competitive host, no luck', { kind: 'arcade', hostTraits: ['competicao'] }, [0.4], 0],
    ['pingpong nobody keen', { kind: 'pingpong' }, [0], 0],
    ['pingpong rivals with economia', { kind: 'pingpong', rivals: true, traits: [[], ['economia']] }, [0.1], 5],
    ['rps capped at 50', { coins: [900, 900], traits: [['apostas'], []], hostTraits: ['competicao'] }, [0.9], 25],
    ['kitchen never', { kind: 'kitchen', rivals: true }, [0], 0],
  ])('%s', (_, over, draws, want) => {
    const v = stakeFor({ ...base, ...over }, seq(...draws));
    expect(v).toBe(want);
    expect(v).toBeLessThanOrEqual(50);
  });
});

describe('matches', () => {
  it('ends a jokenpô after the third tie with no coins moved', () => {
    // Every draw 0: both always show rock.
    const s = settledSim(3, { gatheringRandom: () => () => 0 });
    expect(s.social.startWith('pilot', 'rps')).toBe(true);
    const g = s.social.gatherings()[0]!;
    const before = SIM_IDS.map((id) => s.wallets.coins(id));
    const lines: string[] = [];
    for (let i = 0; i < 900 && g.phase !== 'ended'; i++) {
      s.frame(50);
      const t = s.world.actor(g.members[0]!.id)?.view.speech?.text;
      if (t && lines[lines.length - 1] !== t) lines.push(t);
    }
    expect(g.phase).toBe('ended');
    expect(g.ties).toBe(3);
    expect(g.winner).toBeNull();
    expect(SIM_IDS.map((id) => s.wallets.coins(id))).toEqual(before);
    expect(lines.some((l) => l === 'Deixa quieto 😅' || l === 'Empatamos, então.')).toBe(true);
    expect(s.social.events.recent()).toEqual([]);
    expect([...s.world.spots.entries()].some(([, o]) => o.startsWith('g:'))).toBe(false);
  });
});

describe('the football on TV', () => {
  it('has a beat right after every goal, where the watchers cheer or sulk with a goal line', () => {
    const s = settledSim(5);
    expect(s.social.startWith('pilot', 'tv')).toBe(true);
    const g = s.social.gatherings()[0]!;
    g.programme = 'futebol';
    const goalLines: readonly string[] = [...LINES.tv.goal, ...LINES.tv.goalAgainst];
    let lastNext = -1;
    let goals = 0;
    for (let i = 0; i < 1600 && g.phase !== 'ended'; i++) {
      s.frame(50);
      const now = s.world.now;
      if (g.phase === 'run' && g.next !== lastNext) {
        lastNext = g.next;
        const play = footballPlay(now);
        const coming = play.goalAt > now ? play.goalAt : play.goalAt + FOOTBALL_PLAY_MS;
        expect(g.next).toBeLessThanOrEqual(coming + 150);
        if (goalLines.includes(g.lastLine ?? '') && now - (coming - FOOTBALL_PLAY_MS) <= 200) {
          goals++;
          const poses = g.members.filter((m) => m.arrived && !m.asleep).map((m) => s.world.actor(m.id)!.reactPose);
          expect(new Set(poses).size).toBe(1);
          expect(['cheer', 'sulk']).toContain(poses[0]);
        }
      }
    }
    expect(goals).toBeGreaterThan(2);
  });
});

describe('settling', () => {
  it('moves the stake from loser to winner with ledger lines, floating coins, an effect and an event', () => {
    let done: { s: Sim; g: Gathering } | null = null;
    for (let seed = 1; seed < 20 && !done; seed++) {
      const s = settledSim(seed);
      if (!s.social.startWith('pilot', 'rps')) continue;
      const g = s.social.gatherings()[0]!;
      if (g.bet === 0) continue;
      const coins = new Map<string, number>(SIM_IDS.map((id) => [id, s.wallets.coins(id)]));
      const floats: Array<[string, number]> = [];
      for (let i = 0; i < 600 && g.winner === null && g.phase !== 'ended'; i++) {
        s.world.advance(0.05, s.world.now + 50);
        s.social.advance(s.world.now);
        for (const e of s.world.drainEvents()) if (e.type === 'coins') floats.push([e.characterId, e.amount]);
      }
      if (g.winner === null) continue;
      const { winner, loser } = g as { winner: string; loser: string };
      const stake = Math.min(g.bet, coins.get(loser)!);
      expect(s.wallets.coins(winner)).toBe(coins.get(winner)! + stake);
      expect(s.wallets.coins(loser)).toBe(coins.get(loser)! - stake);
      expect(floats).toEqual([[winner, stake], [loser, -stake]]);
      const wname = s.world.actor(winner)!.view.name;
      const lname = s.world.actor(loser)!.view.name;
      expect(s.wallets.entry(winner)!.ledger[0]).toMatchObject({ delta: stake, text: `Ganhou no jokenpô de ${lname}` });
      expect(s.wallets.entry(loser)!.ledger[0]).toMatchObject({ delta: -stake, text: `Perdeu no jokenpô para ${wname}` });
      expect(s.wallets.entry(winner)!.vs[loser]).toEqual({ wins: 1, losses: 0 });
      expect(s.world.socialView!.effects(s.world.now)).toEqual([
        expect.objectContaining({ kind: 'coins', fromId: loser, toId: winner, amount: stake }),
      ]);
      expect(s.social.events.recent().map((e) => [e.agent, e.text])).toEqual([[winner, `ganhou 🪙${stake} de ${lname} no jokenpô`]]);
      done = { s, g };
    }
    expect(done).not.toBeNull();
  });

  it('plays jokenpô for honour with someone who has no coins', () => {
    const s = settledSim();
    for (const id of SIM_IDS) if (id !== 'pilot') s.wallets.transfer(id, 'pilot', 1000, '🎁', 'teste', s.world.now);
    // Awake again (a sleepy guest would answer as one woken up).
    for (const id of SIM_IDS) s.setStatus(id, 'idle');
    expect(s.social.startWith('pilot', 'rps')).toBe(true);
    const g = s.social.gatherings()[0]!;
    expect(g.bet).toBe(0);
    expect(['Jokenpô? Só pela honra 😅', 'Jokenpô valendo nada?']).toContain(s.world.actor('pilot')!.view.speech?.text);
    for (let i = 0; i < 10; i++) s.frame(100);
    expect(['Tô liso 😅 Só pela honra!', 'Sem 🪙… valendo nada?']).toContain(s.world.actor(g.members[1]!.id)!.view.speech?.text);
  });
});

describe('phases', () => {
  it.each<[GatheringKind, 'ended' | 'run']>([
    ['pingpong', 'ended'],
    ['arcade', 'ended'],
    ['tv', 'run'],
    ['kitchen', 'run'],
  ])('a %s with one member held up for 35 s is %s', (kind, phase) => {
    const s = settledSim();
    expect(s.social.startWith('pilot', kind)).toBe(true);
    const g = s.social.gatherings()[0]!;
    // The one slowed down is the last guest; a non-match kind starts only if enough others came.
    const held = g.members[g.members.length - 1]!;
    const a = s.world.actor(held.id)!;
    a.queue.unshift({ k: 'act', pose: 'stand', held: 'none', dur: 120_000, t: 0 });
    let at = 0;
    for (let t = 0; t < 40_000; t += 100) {
      s.frame(100);
      if (at === 0 && g.phase !== 'gather') at = s.world.now - g.created;
    }
    const enough = g.members.filter((m) => m !== held).length >= GATHERING_KINDS[kind].min;
    const want = phase === 'run' && !enough ? 'ended' : phase;
    expect(want === 'run' ? ['run', 'final', 'ended'] : ['ended']).toContain(g.phase);
    expect(at).toBeGreaterThanOrEqual(GATHER_TIMEOUT_MS);
    expect(at).toBeLessThan(GATHER_TIMEOUT_MS + 200);
    if (want === 'run') expect(g.start - g.created).toBeGreaterThanOrEqual(GATHER_TIMEOUT_MS);
    else expect(g.start).toBe(0);
  });

  it.each<[GatheringKind, 'gather' | 'run', string]>([
    ['pingpong', 'gather', 'called off when a player goes'],
    ['kitchen', 'gather', 'called off below the minimum'],
    ['kitchen', 'run', 'closed within 1.2 s below two'],
    ['tv', 'run', 'closed within 1.2 s below two'],
    ['mirror', 'run', 'over when nobody is left'],
  ])('a %s that loses members in %s is %s', (kind, phase, _) => {
    const s = settledSim();
    expect(s.social.startWith('pilot', kind)).toBe(true);
    const g = s.social.gatherings()[0]!;
    for (let i = 0; i < 600 && g.phase !== phase; i++) s.frame(100);
    expect(g.phase).toBe(phase);
    const goers = g.members.slice(kind === 'mirror' ? 0 : 1).reverse();
    for (const m of goers) {
      s.setStatus(m.id, 'working');
      s.frame(1000); // the mode is read once a second
      if (g.phase !== phase) break;
    }
    if (phase === 'run' && kind !== 'mirror') {
      expect(g.phase).toBe('final');
      expect(g.end - s.world.now).toBeLessThanOrEqual(1200);
    } else expect(g.phase).toBe('ended');
    expect([...s.world.spots.entries()].some(([, o]) => o === `g:${g.id}`)).toBe(phase === 'run' && kind !== 'mirror');
  });

  it('ends everything on a fast-forward, seats free and nobody held', () => {
    const s = settledSim();
    expect(s.social.startWith('pilot', 'tv')).toBe(true);
    for (let i = 0; i < 50; i++) s.frame(100);
    s.social.fastForward();
    s.world.fastForward(s.world.now + 3_600_000);
    expect(s.social.gatherings()).toEqual([]);
    expect([...s.world.spots.entries()].some(([, o]) => o.startsWith('g:'))).toBe(false);
    for (const a of s.world.actors()) expect(a.gathering).toBeNull();
  });
});

