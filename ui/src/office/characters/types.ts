// What a character is made of besides its place in the world: its look and its personality,
// both derived from its seed and never changing, and the wallet the social life keeps for it.

import type { Look } from '../types';

export type HairStyle =
  | 'short' | 'buzz' | 'spiky' | 'side_part' | 'curly' | 'afro' | 'bob' | 'long' | 'ponytail'
  | 'bun' | 'pigtails' | 'mohawk' | 'bald' | 'wavy';
export type TopStyle = 'tshirt' | 'hoodie' | 'shirt_tie' | 'sweater' | 'jacket' | 'blouse' | 'polo';
export type Accessory = 'none' | 'glasses' | 'sunglasses' | 'headphones' | 'cap' | 'beanie' | 'earrings' | 'bow';
export type FacialHair = 'none' | 'stubble' | 'beard' | 'mustache' | 'goatee';
export type BottomStyle = 'pants' | 'shorts' | 'skirt';

/** Everything the sprite painter needs to draw a person; a cache key is made from it. */
export interface Appearance {
  look: Look;
  skin: string;
  hair: string;
  hairStyle: HairStyle;
  eyes: string;
  top: TopStyle;
  topColor: string;
  accent: string;
  accessory: Accessory;
  accessoryColor: string;
  facialHair: FacialHair;
  bottom: BottomStyle;
  bottomColor: string;
  shoes: string;
  /** `sub` characters wear a lanyard; null for the pilot. */
  lanyard: string | null;
  /** A short text that identifies this appearance (for sprite cache keys). */
  key: string;
}

export type TraitId =
  | 'competicao' | 'apostas' | 'games' | 'series' | 'fofoca' | 'vaidade' | 'cafeina' | 'piadas'
  | 'esporte' | 'timidez' | 'economia' | 'sonecas' | 'calma' | 'leitura';

export interface Trait {
  id: TraitId;
  emoji: string;
  label: string;
  description: string;
}

export interface Personality {
  traits: readonly TraitId[];
  sociability: number;
  skill: number;
  catchphrase: string;
}

export type BondKind = 'rivalidade' | 'amizade';

/** One line of a wallet's ledger, newest first. */
export interface LedgerLine {
  at: number;
  delta: number;
  icon: string;
  text: string;
}

export interface WalletEntry {
  name: string;
  coins: number;
  earned: number;
  wins: number;
  losses: number;
  vs: Record<string, { wins: number; losses: number }>;
  paid: string[];
  ledger: LedgerLine[];
  createdAt: number;
  seenAt: number;
}

/** The wallet operations characters use (the store lives with the social life). */
export interface Wallets {
  /** Creates the entry on arrival (100 coins for the pilot, 30 for a member) unless it exists. */
  arrive(id: string, name: string, kind: 'main' | 'sub', now: number): void;
  /** Refreshes the name and, at most once a minute, the seen time. */
  touch(id: string, name: string, now: number): void;
  /** +15 coins, ledger "📦" "Entregou: <title>". */
  creditDelivery(id: string, title: string, now: number): void;
  coins(id: string): number;
  entry(id: string): WalletEntry | undefined;
}
