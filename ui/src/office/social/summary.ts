// What the details card shows of a character's social life: who it is (traits, catchphrase),
// what it owns (coins and the ledger), how it gets on with the colleagues in the office and
// what it is doing with them right now. Everything is gathered from the parts that own it
// (the wallets, the personality tables, the gatherings), which are handed in.

import { bondBetween, personalityOf, trait } from '../characters/personality';
import type { BondKind, LedgerLine, Personality, Trait, TraitId, WalletEntry } from '../characters/types';
import { GATHERING_KINDS, isMatchKind, type GatheringKind, type GatheringPhase, type TvProgramme } from './kinds';

/** A character in the office as the summary needs it. */
export interface SocialPerson {
  id: string;
  name: string;
  seed: number;
}

export interface SocialBond {
  id: string;
  name: string;
  kind: BondKind;
  /** This character's record against that colleague. */
  wins: number;
  losses: number;
}

/** What a character is doing in a gathering, enough to describe it. */
export interface SocialActivity {
  kind: GatheringKind;
  phase: GatheringPhase;
  /** The names of the other members, in the gathering's order. */
  others: readonly string[];
  /** Coins at stake in a match; 0 for none. */
  stake: number;
  /** What the TV shows (tv gatherings only). */
  programme?: TvProgramme;
}

export interface SocialSummary {
  id: string;
  name: string;
  traits: Trait[];
  catchphrase: string;
  coins: number;
  earned: number;
  wins: number;
  losses: number;
  /** Friends first, then rivals, each by name. */
  bonds: SocialBond[];
  /** The activity text, or null when the character is in no gathering. */
  doing: string | null;
  /** Newest first. */
  ledger: LedgerLine[];
}

export interface SocialSummaryDeps {
  /** The characters present in the office (the one asked about among them). */
  people: Iterable<SocialPerson>;
  wallet(id: string): WalletEntry | undefined;
  /** The personality tables; the characters' own by default. */
  personalityOf?(seed: number): Personality;
  trait?(id: TraitId): Trait | undefined;
  bondBetween?(seedA: number, seedB: number): BondKind | null | undefined;
  /** The character's gathering, when it is in one. */
  activity?(id: string): SocialActivity | null | undefined;
}

/** "Ana", "Ana e Bia", "Ana, Bia e Caio". */
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names[0] ?? '';
  return `${names.slice(0, -1).join(', ')} e ${names[names.length - 1]}`;
}

/** The one-line description of an activity, e.g. "🏓 Jogando pingue-pongue com Bia · valendo 🪙10". */
export function activityText(a: SocialActivity): string {
  const info = GATHERING_KINDS[a.kind];
  const label = a.kind === 'tv' && a.programme ? `Vendo ${a.programme} na TV` : info.label;
  let text = `${info.emoji} ${label}`;
  if (a.others.length > 0) text += ` com ${joinNames(a.others)}`;
  if (isMatchKind(a.kind) && a.stake > 0) text += ` · valendo 🪙${a.stake}`;
  if (a.phase === 'gather') text += ' (a caminho)';
  return text;
}

const BOND_ORDER: Record<BondKind, number> = { amizade: 0, rivalidade: 1 };

function byBond(a: SocialBond, b: SocialBond): number {
  return BOND_ORDER[a.kind] - BOND_ORDER[b.kind] || a.name.localeCompare(b.name, 'pt-BR') || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);
}

/** The summary of a present character, or null when it is not in the office. */
export function socialSummary(id: string, deps: SocialSummaryDeps): SocialSummary | null {
  let self: SocialPerson | undefined;
  const others: SocialPerson[] = [];
  for (const p of deps.people) {
    if (p.id === id) self = p;
    else others.push(p);
  }
  if (!self) return null;
  const bondOf = deps.bondBetween ?? bondBetween;
  const traitOf = deps.trait ?? trait;
  const personality = (deps.personalityOf ?? personalityOf)(self.seed);
  const wallet = deps.wallet(id);
  const bonds: SocialBond[] = [];
  for (const o of others) {
    const kind = bondOf(self.seed, o.seed);
    if (!kind) continue;
    const rec = wallet?.vs[o.id];
    bonds.push({ id: o.id, name: o.name, kind, wins: rec?.wins ?? 0, losses: rec?.losses ?? 0 });
  }
  bonds.sort(byBond);
  const traits: Trait[] = [];
  for (const t of personality.traits) {
    const info = traitOf(t);
    if (info) traits.push(info);
  }
  const activity = deps.activity?.(id);
  return {
    id,
    name: self.name,
    traits,
    catchphrase: personality.catchphrase,
    coins: wallet?.coins ?? 0,
    earned: wallet?.earned ?? 0,
    wins: wallet?.wins ?? 0,
    losses: wallet?.losses ?? 0,
    bonds,
    doing: activity ? activityText(activity) : null,
    ledger: wallet ? wallet.ledger.map((l) => ({ ...l })) : [],
  };
}
