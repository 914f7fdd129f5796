// A character's personality: two or three traits, how sociable and how skilled it is, and its
// catchphrase. All of it follows from the seed, so a person keeps its character across runs;
// the bond between two people follows from both seeds the same way.

import { mulberry32, pick } from '../engine/random';
import type { Random } from '../engine/random';
import type { BondKind, Personality, Trait, TraitId } from './types';

export const TRAITS: readonly Trait[] = [
  { id: 'competicao', emoji: '🏆', label: 'Competição', description: 'Adora competir: desafia os colegas no ping-pong, no videogame e no jokenpô.' },
  { id: 'apostas', emoji: '🎲', label: 'Apostas', description: 'Topa qualquer aposta e aposta alto no jokenpô.' },
  { id: 'games', emoji: '🎮', label: 'Games', description: 'Vive no videogame do lounge e nos fliperamas — e costuma ganhar.' },
  { id: 'series', emoji: '📺', label: 'Séries e TV', description: 'Não perde um programa na TV do lounge (de preferência com pipoca).' },
  { id: 'fofoca', emoji: '🗣️', label: 'Fofoca', description: 'Puxa papo na copa e sabe de tudo o que acontece nas salas.' },
  { id: 'vaidade', emoji: '💄', label: 'Vaidade', description: 'Passa no espelho do banheiro para se arrumar sempre que pode.' },
  { id: 'cafeina', emoji: '☕', label: 'Cafeína', description: 'Movido a café: a cafeteira da copa é a segunda casa.' },
  { id: 'piadas', emoji: '😂', label: 'Piadas', description: 'Conta piada em toda conversa e faz a roda rir.' },
  { id: 'esporte', emoji: '🏓', label: 'Esporte', description: 'Joga ping-pong, se alonga e vibra com o futebol na TV.' },
  { id: 'timidez', emoji: '🙈', label: 'Timidez', description: 'Prefere ficar na sua: lê, olha a janela e entra menos nas rodas.' },
  { id: 'economia', emoji: '💰', label: 'Economia', description: 'Pão-duro: aposta pouco e às vezes foge da aposta.' },
  { id: 'sonecas', emoji: '😴', label: 'Sonecas', description: 'Qualquer sofá ou puff vira cama.' },
  { id: 'calma', emoji: '🧘', label: 'Calma', description: 'Zen: alongamentos, janela e conversas tranquilas.' },
  { id: 'leitura', emoji: '📚', label: 'Leitura', description: 'Sempre com um livro da estante (ou o celular) na mão.' },
];

const TRAIT_BY_ID = new Map<TraitId, Trait>(TRAITS.map((t) => [t.id, t]));

export function trait(id: TraitId): Trait {
  return TRAIT_BY_ID.get(id)!;
}

/** Traits that would contradict each other in one person. */
export const INCOMPATIBLE: ReadonlyArray<readonly [TraitId, TraitId]> = [
  ['timidez', 'piadas'],
  ['timidez', 'fofoca'],
  ['apostas', 'economia'],
  ['esporte', 'sonecas'],
  ['calma', 'competicao'],
];

export function compatible(a: TraitId, b: TraitId): boolean {
  return !INCOMPATIBLE.some(([x, y]) => (x === a && y === b) || (x === b && y === a));
}

export const CATCHPHRASES: readonly string[] = [
  'Bora!', 'Partiu!', 'Tá pago!', 'É hoje!', 'Simbora!', 'Bora codar!', 'Deu bom!', 'Que isso!',
  'Show de bola!', 'Tamo junto!', 'Sem estresse.', 'Vai dar certo!',
];

const clamp = (v: number, lo: number, hi: number): number => Math.min(hi, Math.max(lo, v));

/** A 32-bit finaliser; its own constants keep personality draws apart from the looks'. */
function mix32(v: number): number {
  let h = v >>> 0;
  h ^= h >>> 16;
  h = Math.imul(h, 0x7feb352d);
  h ^= h >>> 15;
  h = Math.imul(h, 0x846ca68b);
  h ^= h >>> 16;
  return h >>> 0;
}

export function personalitySeed(seed: number): number {
  return mix32((seed ^ 0x3c6ef372) >>> 0);
}

function drawTraits(r: Random): TraitId[] {
  const count = r() < 0.55 ? 2 : 3;
  const chosen: TraitId[] = [];
  while (chosen.length < count) {
    const pool = TRAITS.filter((t) => !chosen.includes(t.id) && chosen.every((c) => compatible(c, t.id)));
    chosen.push(pick(r, pool).id);
  }
  return chosen;
}

/** Draws a personality; no cache. */
export function generatePersonality(seed: number): Personality {
  const r = mulberry32(personalitySeed(seed));
  const traits = drawTraits(r);
  const has = (id: TraitId): number => (traits.includes(id) ? 1 : 0);
  const sociability = clamp(0.45 + 0.3 * r() - 0.3 * has('timidez') + 0.2 * has('fofoca') + 0.12 * has('piadas'), 0.05, 0.95);
  const skill = clamp(0.3 + 0.4 * r() + 0.2 * has('games') + 0.15 * has('esporte') - 0.1 * has('sonecas'), 0.05, 0.95);
  const catchphrase = pick(r, CATCHPHRASES);
  return Object.freeze({ traits: Object.freeze(traits), sociability, skill, catchphrase });
}

const CACHE_MAX = 500;
const cache = new Map<number, Personality>();

/** The personality of a seed, from a bounded cache (the oldest entry goes first). */
export function personalityOf(seed: number): Personality {
  const key = seed >>> 0;
  const hit = cache.get(key);
  if (hit) return hit;
  const p = generatePersonality(key);
  if (cache.size >= CACHE_MAX) cache.delete(cache.keys().next().value!);
  cache.set(key, p);
  return p;
}

export function personalityCacheSize(): number {
  return cache.size;
}

export function hasTrait(p: Personality, id: TraitId): boolean {
  return p.traits.includes(id);
}

/** The draw that decides a pair's bond: the same whichever of the two asks. */
export function bondRoll(seedA: number, seedB: number): number {
  const a = seedA >>> 0;
  const b = seedB >>> 0;
  const lo = Math.min(a, b);
  const hi = Math.max(a, b);
  return mulberry32(mix32((lo ^ mix32((hi ^ 0x9e3779b9) >>> 0)) >>> 0))();
}

/** Rivals, friends or nothing; competitive pairs clash more, chatty people befriend more. */
export function bondBetween(seedA: number, seedB: number): BondKind | null {
  const pa = personalityOf(seedA);
  const pb = personalityOf(seedB);
  const rivalry = 0.12 + (hasTrait(pa, 'competicao') && hasTrait(pb, 'competicao') ? 0.18 : 0);
  const chatty = (p: Personality): boolean => hasTrait(p, 'fofoca') || hasTrait(p, 'piadas');
  const friendship = 0.22 + (chatty(pa) || chatty(pb) ? 0.08 : 0);
  const r = bondRoll(seedA, seedB);
  if (r < rivalry) return 'rivalidade';
  if (r < rivalry + friendship) return 'amizade';
  return null;
}
