// What the social life puts on screen, through a canvas that records its calls: the lounge
// TV's programmes, the football's goal flash, and the coins flying between two people.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { mulberry32 } from '../engine/random';
import { footballPlay, FOOTBALL_PLAY_MS, type SocialEffect, type SocialView } from '../social/types';
import { DEFAULT_OPTIONS } from '../types';
import { agent, room, snapshot, T0 } from '../world/testkit';
import { World } from '../world/world';
import { calls, cameraAt, installRecordingCanvas, recordingContext, type RecordedCall } from './recordingCanvas';
import { Renderer, type DrawState } from './renderer';
import { footballScore, GOAL_FLASH, SocialPainter, TV_SCREEN_H, TV_SCREEN_W, tvScreenOf } from './socialPainter';
import { wallItemBox } from './wallItems';

let uninstall: () => void;
beforeAll(() => {
  uninstall = installRecordingCanvas();
});
afterAll(() => uninstall());

const camera = cameraAt(1.5);

function drawState(now: number): DrawState {
  return { selection: null, hoveredId: null, options: { ...DEFAULT_OPTIONS, dayNight: false }, reducedMotion: false, now };
}

/** The real world, with a social life that shows what the test says. */
function worldWith(social: { tv?: ReturnType<SocialView['tv']>; effects?: SocialEffect[] }): World {
  const w = new World({ random: mulberry32(5), now: T0 });
  w.setOptions({ dayNight: false });
  w.applySnapshot(snapshot([room()], ['pilot', 'a', 'b'].map((id) => agent(id, 'working'))), T0);
  const view: SocialView = {
    tv: () => social.tv ?? null,
    arcade: () => ({ active: false, since: 0 }),
    // Everything, whatever the time: the painter itself must keep to each effect's time.
    effects: () => social.effects ?? [],
  };
  Object.defineProperty(w, 'socialView', { value: view, configurable: true });
  return w;
}

/** The calls of one frame (after a frame that filled the caches). */
function frame(w: World, now: number): RecordedCall[] {
  const r = new Renderer();
  const ctx = recordingContext();
  r.draw(ctx, w, camera, drawState(now));
  calls.length = 0;
  r.draw(ctx, w, camera, drawState(now));
  return calls.slice();
}

describe('the lounge TV', () => {
  it('shows each programme differently, and its idle screen without one', () => {
    const now = T0 + 3000;
    const probe = worldWith({});
    const tv = probe.areas.find((a) => a.kind === 'lounge')!.wallItems.find((i) => i.kind === 'tv')!;
    const s = tvScreenOf(wallItemBox(tv));
    const onScreen = (c: RecordedCall): boolean => c.x >= s.x && c.x < s.x + TV_SCREEN_W && c.y >= s.y && c.y < s.y + TV_SCREEN_H;
    const pictures = new Map<string, string>();
    for (const show of [null, 'futebol', 'novela', 'desenho', 'videogame'] as const) {
      const painted = frame(worldWith({ tv: show ? { show, since: T0 } : null }), now).filter(onScreen);
      if (show === null) expect(painted).toEqual([]);
      else expect(painted.length).toBeGreaterThan(1);
      pictures.set(String(show), JSON.stringify(painted));
    }
    expect(new Set(pictures.values()).size).toBe(5);
  });

  it.each([
    [0, false], [0.5, false], [0.79, false], [0.8, true], [0.9, true], [0.99, true],
  ])('the football flashes a goal at t = %d: %s', (t, flash) => {
    const play = 40000;
    const now = play * FOOTBALL_PLAY_MS + Math.round(t * FOOTBALL_PLAY_MS);
    calls.length = 0;
    new SocialPainter().drawTv(recordingContext(), 0, 0, { show: 'futebol', since: now - 20000 }, now, false);
    expect(calls.some((c) => c.name === 'fillRect' && c.fillStyle === GOAL_FLASH)).toBe(flash);
  });

  it('counts the score over the goals since the show began', () => {
    const since = 100 * FOOTBALL_PLAY_MS + 6000; // just after play 100's goal
    const now = 104 * FOOTBALL_PLAY_MS + 5700; // just after play 104's
    const score = footballScore(since, now);
    const home = [101, 102, 103, 104].filter((i) => footballPlay(i * FOOTBALL_PLAY_MS).home).length;
    expect(score).toEqual({ home, away: 4 - home });
    expect(footballScore(since, since + 1000)).toEqual({ home: 0, away: 0 });
  });
});

describe('coins between two people', () => {
  it('fly between the loser and the winner only while the effect lasts', () => {
    const at = T0 + 1000;
    const effect: SocialEffect = { kind: 'coins', fromId: 'a', toId: 'b', amount: 20, at, duration: 1600 };
    const w = worldWith({ effects: [effect] });
    const a = w.characters.get('a')!;
    const b = w.characters.get('b')!;
    expect(Math.abs(a.x - b.x)).toBeGreaterThan(8);
    const coinsAt = (now: number): RecordedCall[] => frame(w, now).filter((c) => c.name === 'drawImage' && c.w === 5 && c.h === 5);
    for (const now of [at - 1, at + 1600, at + 5000]) expect(coinsAt(now)).toEqual([]);
    for (const now of [at + 300, at + 800, at + 1400]) {
      const coins = coinsAt(now);
      expect(coins.length).toBeGreaterThan(0);
      for (const c of coins) {
        expect(c.x + 2).toBeGreaterThanOrEqual(Math.min(a.x, b.x) - 1);
        expect(c.x + 2).toBeLessThanOrEqual(Math.max(a.x, b.x) + 1);
        expect(c.y).toBeLessThan(Math.max(a.y, b.y));
      }
    }
  });
});
