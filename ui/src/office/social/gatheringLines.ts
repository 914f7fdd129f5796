// Where the gatherings get their spoken lines: each moment of a gathering names its list by a
// short key, and one function picks a line of it from the office's line book, filled in and
// not repeating the line just said.

import type { Random } from '../engine/random';
import { LINES, pickLine, timeOfDayLine, weekTimeOf, type LineValues } from './lines';

export type LineKey =
  | 'inviteTv' | 'inviteFutebol' | 'inviteNovela' | 'inviteDesenho' | 'inviteVideogame' | 'inviteArcade'
  | 'invitePingpong' | 'invitePingpongRival' | 'inviteKitchen' | 'inviteKitchenGossip' | 'inviteTalk'
  | 'inviteRps' | 'inviteRpsHonor' | 'inviteMirror'
  | 'accept' | 'acceptBet' | 'acceptBetEconomia' | 'acceptHonor' | 'woken'
  | 'tvGoal' | 'tvNearMiss' | 'tvGoalAgainst' | 'tvFootball' | 'tvTwist' | 'tvRomance' | 'tvSoap'
  | 'tvCartoonLaugh' | 'tvCartoon' | 'tvEnd'
  | 'gameTrash' | 'gameRound' | 'gameCheer'
  | 'pingPoint' | 'pingCheer' | 'pingFinal'
  | 'rpsTie' | 'rpsWin' | 'rpsWinHonor' | 'rpsLoss' | 'rpsRematch' | 'rpsStalemate' | 'rpsWatcher'
  | 'mirrorSolo' | 'mirrorLipstick' | 'mirrorPair'
  | 'topicFofoca' | 'topicWork' | 'topicCafeina' | 'topicPiadas' | 'topicEsporte' | 'topicSeries'
  | 'topicGames' | 'topicLeitura' | 'topicCalma' | 'topicApostas' | 'topicEconomia' | 'topicGeneric'
  | 'react' | 'laugh' | 'calledAway';

const L: Readonly<Record<LineKey, readonly string[]>> = {
  inviteTv: LINES.invite.tv, inviteFutebol: LINES.invite.futebol, inviteNovela: LINES.invite.novela,
  inviteDesenho: LINES.invite.desenho, inviteVideogame: LINES.invite.videogame, inviteArcade: LINES.invite.arcade,
  invitePingpong: LINES.invite.pingpong, invitePingpongRival: LINES.invite.pingpongRival,
  inviteKitchen: LINES.invite.kitchen, inviteKitchenGossip: LINES.invite.kitchenGossip, inviteTalk: LINES.invite.talk,
  inviteRps: LINES.invite.rps, inviteRpsHonor: LINES.invite.rpsHonor, inviteMirror: LINES.invite.mirror,
  accept: LINES.accept.plain, acceptBet: LINES.accept.bet, acceptBetEconomia: LINES.accept.betEconomia,
  acceptHonor: LINES.accept.honour, woken: LINES.accept.woken,
  tvGoal: LINES.tv.goal, tvNearMiss: LINES.tv.nearMiss, tvGoalAgainst: LINES.tv.goalAgainst, tvFootball: LINES.tv.football,
  tvTwist: LINES.tv.twist, tvRomance: LINES.tv.romance, tvSoap: LINES.tv.soap, tvCartoonLaugh: LINES.tv.cartoonLaugh,
  tvCartoon: LINES.tv.cartoon, tvEnd: LINES.tv.end,
  gameTrash: LINES.game.trash, gameRound: LINES.game.roundWon, gameCheer: LINES.game.cheer,
  pingPoint: LINES.pingpong.point, pingCheer: LINES.pingpong.cheer, pingFinal: LINES.pingpong.final,
  rpsTie: LINES.rps.tie, rpsWin: LINES.rps.winStake, rpsWinHonor: LINES.rps.winHonour, rpsLoss: LINES.rps.loss,
  rpsRematch: LINES.rps.rematch, rpsStalemate: LINES.rps.stalemate, rpsWatcher: LINES.rps.watcher,
  mirrorSolo: LINES.mirror.alone, mirrorLipstick: LINES.mirror.lipstick, mirrorPair: LINES.mirror.pair,
  topicFofoca: LINES.topics.fofoca, topicWork: LINES.topics.work, topicCafeina: LINES.topics.cafeina,
  topicPiadas: LINES.topics.piadas, topicEsporte: LINES.topics.esporte, topicSeries: LINES.topics.series,
  topicGames: LINES.topics.games, topicLeitura: LINES.topics.leitura, topicCalma: LINES.topics.calma,
  topicApostas: LINES.topics.apostas, topicEconomia: LINES.topics.economia, topicGeneric: LINES.topics.generic,
  react: LINES.react, laugh: LINES.laugh, calledAway: LINES.calledAway,
};

export type LineVars = LineValues;

/** A line of the list, filled in, not the same as `last` when another one can be said. */
export function chooseLine(key: LineKey, rnd: Random, last: string | null, vars: LineVars = {}): string {
  return pickLine(L[key], vars, rnd, last);
}

/** The line for the moment of the week and day, if one applies (local time). */
export function timeOfDay(now: number): string | null {
  return timeOfDayLine(weekTimeOf(new Date(now)));
}
