// The kinds of gathering the office's idle people have, with how they are shown and how many
// take part. `match` kinds have a winner (and may have a stake); `solo` can be done alone.

export type GatheringKind = 'tv' | 'videogame' | 'arcade' | 'pingpong' | 'kitchen' | 'talk' | 'rps' | 'mirror';

export type GatheringPhase = 'gather' | 'run' | 'final' | 'ended';

export type TvProgramme = 'futebol' | 'novela' | 'desenho';

export interface GatheringKindInfo {
  label: string;
  emoji: string;
  min: number;
  max: number;
  match: 'yes' | 'no' | 'solo';
}

export const GATHERING_KINDS: Readonly<Record<GatheringKind, GatheringKindInfo>> = {
  tv: { label: 'Vendo TV', emoji: '📺', min: 2, max: 5, match: 'no' },
  videogame: { label: 'Jogando videogame', emoji: '🎮', min: 2, max: 5, match: 'yes' },
  arcade: { label: 'Duelo no fliperama', emoji: '👾', min: 2, max: 2, match: 'yes' },
  pingpong: { label: 'Jogando pingue-pongue', emoji: '🏓', min: 2, max: 4, match: 'yes' },
  kitchen: { label: 'Papo na copa', emoji: '☕', min: 2, max: 4, match: 'no' },
  talk: { label: 'Conversando', emoji: '💬', min: 2, max: 2, match: 'no' },
  rps: { label: 'Jokenpô', emoji: '✊', min: 2, max: 4, match: 'yes' },
  mirror: { label: 'Se arrumando no espelho', emoji: '💄', min: 1, max: 2, match: 'solo' },
};

export const isMatchKind = (kind: GatheringKind): boolean => GATHERING_KINDS[kind].match === 'yes';
