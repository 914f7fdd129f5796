// What the renderer reads of the social life: what the lounge TV and the arcade machines
// show, and the short effects between people (coins changing hands, a sparkle after the
// mirror). The social life owns and updates these; the renderer only reads them.

import { fnv1a } from '../engine/random';
import type { TvProgramme } from './kinds';

export type { GatheringKind, GatheringPhase, TvProgramme } from './kinds';

export interface SocialEffect {
  kind: 'coins' | 'sparkle';
  /** The character it starts from (the loser for coins) and, for coins, the one it goes to. */
  fromId: string;
  toId?: string;
  amount?: number;
  /** World clock, ms. */
  at: number;
  /** How long it shows, ms. */
  duration: number;
}

export interface SocialView {
  /** What the lounge TV shows while a TV or video-game gathering runs there; null: an idle screen. */
  tv(): { show: TvProgramme | 'videogame'; since: number } | null;
  /** Whether arcade machine 0 or 1 is being played, and since when. */
  arcade(index: 0 | 1): { active: boolean; since: number };
  /** The effects still showing at the world clock's `now`, oldest first. */
  effects(now: number): readonly SocialEffect[];
}

/** One play of the football on the lounge TV lasts this long; the goal comes at 80 % of it. */
export const FOOTBALL_PLAY_MS = 7000;
export const FOOTBALL_GOAL_AT = 0.8;

/**
 * The football match the TV shows is the same for everyone at a given moment: plays of 7 s
 * aligned to the clock, each ending in a goal for one side that a hash of the play's number
 * decides.
 */
export function footballPlay(now: number): { index: number; t: number; home: boolean; goalAt: number } {
  const index = Math.floor(now / FOOTBALL_PLAY_MS);
  const t = (now - index * FOOTBALL_PLAY_MS) / FOOTBALL_PLAY_MS;
  const home = (fnv1a(String(index)) & 1) === 0;
  return { index, t, home, goalAt: index * FOOTBALL_PLAY_MS + FOOTBALL_GOAL_AT * FOOTBALL_PLAY_MS };
}
