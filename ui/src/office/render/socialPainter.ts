// What the office's social life shows: the programme on the lounge TV (football, a soap
// opera, a cartoon, a video-game match), the arcade machines' games while someone plays
// them, and the short effects between people (coins flying from the loser to the winner, a
// sparkle after the mirror). The still parts of each picture are painted once; a frame
// draws them and then a handful of moving pixels in world space.

import type { CharacterView } from '../world/types';
import { footballPlay, FOOTBALL_GOAL_AT, FOOTBALL_PLAY_MS, type SocialEffect, type SocialView } from '../social/types';
import { ARCADE_SCREEN } from './furniture';
import { hash2, makeSurface, rect, type Ctx2D, type Surface } from './surface';

type Ctx = CanvasRenderingContext2D;
type TvShow = NonNullable<ReturnType<SocialView['tv']>>;

/** The TV's picture inside its box: 2 px of frame around it, the stand below. */
export const TV_SCREEN_W = 28;
export const TV_SCREEN_H = 11;
export function tvScreenOf(box: { x: number; y: number }): { x: number; y: number } {
  return { x: Math.round(box.x) + 2, y: Math.round(box.y) + 2 };
}

/** The white flash over the picture after a goal. */
export const GOAL_FLASH = '#fff7c2';
export const HOME = '#e0453a';
export const AWAY = '#3f7fe0';
const BALL = '#ffffff';

/** 3 × 5 digits, one row of bits (left = 4) per line. */
const DIGITS: readonly (readonly number[])[] = [
  [7, 5, 5, 5, 7], [2, 6, 2, 2, 7], [7, 1, 7, 4, 7], [7, 1, 3, 1, 7], [5, 5, 7, 1, 1],
  [7, 4, 7, 1, 7], [7, 4, 7, 5, 7], [7, 1, 1, 2, 2], [7, 5, 7, 5, 7], [7, 5, 7, 1, 7],
];

function digit(ctx: Ctx2D, color: string, n: number, x: number, y: number): void {
  const rows = DIGITS[Math.max(0, Math.min(9, n))]!;
  ctx.fillStyle = color;
  for (let r = 0; r < 5; r++) {
    const bits = rows[r]!;
    for (let c = 0; c < 3; c++) if (bits & (4 >> c)) ctx.fillRect(x + c, y + r, 1, 1);
  }
}

/** Goals for each side over the plays whose goal moment lies in [since, now]. */
export function footballScore(since: number, now: number): { home: number; away: number } {
  let home = 0;
  let away = 0;
  if (!(now >= since)) return { home, away };
  const last = Math.floor(now / FOOTBALL_PLAY_MS);
  // A show lasts about a minute; a day-long one would still only look at its last 99 plays.
  const first = Math.max(Math.floor(since / FOOTBALL_PLAY_MS), last - 98);
  for (let i = first; i <= last; i++) {
    const p = footballPlay(i * FOOTBALL_PLAY_MS);
    if (p.goalAt < since || p.goalAt > now) continue;
    if (p.home) home++;
    else away++;
  }
  return { home, away };
}

/** Where the ball is at `t` of a play: from the centre, two touches, then the shot into the net. */
function ballAt(index: number, home: boolean, t: number): [number, number] {
  const h = hash2(index, 77);
  const dir = home ? 1 : -1;
  const cx = TV_SCREEN_W / 2;
  const cy = 5;
  const p1x = cx - dir * (1 + (h % 4));
  const p1y = 2 + ((h >>> 3) % 7);
  const p2x = cx + dir * (5 + ((h >>> 6) % 4));
  const p2y = 1 + ((h >>> 9) % 9);
  const gx = home ? TV_SCREEN_W - 1 : 0;
  const gy = 4 + ((h >>> 12) % 3);
  if (t >= FOOTBALL_GOAL_AT) {
    // In the net, rolling back a little.
    const k = (t - FOOTBALL_GOAL_AT) / (1 - FOOTBALL_GOAL_AT);
    return [gx - dir * Math.min(1, k * 2), gy];
  }
  const lerp = (a: number, b: number, k: number): number => a + (b - a) * k;
  if (t < 0.3) return [lerp(cx, p1x, t / 0.3), lerp(cy, p1y, t / 0.3)];
  if (t < 0.62) return [lerp(p1x, p2x, (t - 0.3) / 0.32), lerp(p1y, p2y, (t - 0.3) / 0.32)];
  const k = (t - 0.62) / (FOOTBALL_GOAL_AT - 0.62);
  return [lerp(p2x, gx, k), lerp(p2y, gy, k)];
}

/** Each side's field players (x, y) in its own half, before they follow the ball. */
const FORMATION: readonly (readonly [number, number])[] = [[6, 2], [8, 8], [11, 5]];

export class SocialPainter {
  private readonly backs = new Map<string, Surface>();
  private readonly scores = new Map<string, Surface>();
  private coinFrames: Surface[] = [];
  private sparkleSprite: Surface | null = null;
  private board: Surface | null = null;
  private scoreGoals = Number.NaN;
  private scoreSince = Number.NaN;

  // ---- the TV ------------------------------------------------------------------------------

  /** Draws the programme over the TV's screen, whose top-left is at (sx, sy) in world pixels. */
  drawTv(ctx: Ctx, sx: number, sy: number, tv: TvShow, now: number, reduced: boolean): void {
    switch (tv.show) {
      case 'futebol':
        this.football(ctx, sx, sy, tv.since, now, reduced);
        break;
      case 'novela':
        this.soap(ctx, sx, sy, tv.since, now);
        break;
      case 'desenho':
        this.cartoon(ctx, sx, sy, tv.since, now, reduced);
        break;
      case 'videogame':
        // Each match has its game: a split-screen race or a fight.
        if (hash2(Math.floor(tv.since / 1000), 5) & 1) this.fighter(ctx, sx, sy, tv.since, now, reduced);
        else this.racer(ctx, sx, sy, tv.since, now, reduced);
        break;
    }
  }

  private back(key: string, w: number, h: number, paint: (c: Ctx2D) => void): Surface {
    let s = this.backs.get(key);
    if (!s) {
      const { canvas, ctx } = makeSurface(w, h);
      paint(ctx);
      s = canvas;
      this.backs.set(key, s);
    }
    return s;
  }

  private football(ctx: Ctx, sx: number, sy: number, since: number, now: number, reduced: boolean): void {
    const W = TV_SCREEN_W;
    const H = TV_SCREEN_H;
    ctx.drawImage(this.back('pitch', W, H, (c) => {
      rect(c, '#3f9a52', 0, 0, W, H);
      for (let x = 2; x < W - 2; x += 6) rect(c, '#47a65b', x, 0, 3, H);
      rect(c, '#d8f0d8', W / 2, 0, 1, H);
      rect(c, '#d8f0d8', W / 2 - 1, 4, 1, 1);
      rect(c, '#d8f0d8', W / 2 + 1, 4, 1, 1);
      rect(c, '#d8f0d8', W / 2 - 1, 6, 1, 1);
      rect(c, '#d8f0d8', W / 2 + 1, 6, 1, 1);
      // The boxes in front of the goals.
      rect(c, '#9ed4a8', 2, 2, 1, 7);
      rect(c, '#9ed4a8', W - 3, 2, 1, 7);
    }) as CanvasImageSource, sx, sy);

    const play = footballPlay(now);
    const { index, t, home } = play;
    const goal = t >= FOOTBALL_GOAL_AT;
    const [bx, by] = ballAt(index, home, t);
    const blink = reduced ? 0 : Math.floor(now / 70) & 1;

    // The goals: posts and net; the one just scored in shakes.
    for (let side = 0; side < 2; side++) {
      const gx = side ? W - 1 : 0;
      const shaking = goal && (side === 1) === home;
      const off = shaking ? blink : 0;
      rect(ctx, '#c9d3cf', sx + gx, sy + 3 + off, 1, 5);
      rect(ctx, '#ffffff', sx + gx, sy + 3, 1, 1);
      rect(ctx, '#ffffff', sx + gx, sy + 7, 1, 1);
    }

    // Players drift towards the ball; each side keeps a keeper on its line.
    const pull = goal ? 0.15 : 0.4;
    for (let side = 0; side < 2; side++) {
      const color = side === 0 ? HOME : AWAY;
      ctx.fillStyle = color;
      for (let i = 0; i < FORMATION.length; i++) {
        const f = FORMATION[i]!;
        const baseX = side === 0 ? f[0] : W - 1 - f[0];
        const baseY = f[1];
        const wob = reduced ? 0 : Math.sin(now / 240 + i * 2 + side) * 0.8;
        const x = Math.round(baseX + (bx - baseX) * pull + wob);
        const y = Math.round(baseY + (by - baseY) * pull * 0.6);
        ctx.fillRect(sx + Math.max(0, Math.min(W - 1, x)), sy + Math.max(0, Math.min(H - 2, y)), 1, 2);
      }
      const kx = side === 0 ? 1 : W - 2;
      const ky = Math.round(Math.max(3, Math.min(6, by - 0.5)));
      ctx.fillStyle = side === 0 ? '#f2c14e' : '#7fe37f';
      ctx.fillRect(sx + kx, sy + ky, 1, 2);
    }
    // The one with the ball, a step behind it.
    ctx.fillStyle = home ? HOME : AWAY;
    if (!goal) ctx.fillRect(sx + Math.round(bx) - (home ? 1 : -1), sy + Math.round(by) - 1, 1, 2);
    ctx.fillStyle = BALL;
    ctx.fillRect(sx + Math.round(bx), sy + Math.round(by), 1, 1);

    // The score since the show began, counted again only when a goal has gone in.
    const goals = Math.floor((now - FOOTBALL_GOAL_AT * FOOTBALL_PLAY_MS) / FOOTBALL_PLAY_MS);
    if (goals !== this.scoreGoals || since !== this.scoreSince || !this.board) {
      this.scoreGoals = goals;
      this.scoreSince = since;
      this.board = this.scoreBoard(footballScore(since, now));
    }
    // Top left, clear of the goal line and its keeper.
    ctx.drawImage(this.board as CanvasImageSource, sx + 3, sy);

    if (goal) {
      const k = (t - FOOTBALL_GOAL_AT) / (1 - FOOTBALL_GOAL_AT);
      const a0 = ctx.globalAlpha;
      ctx.globalAlpha = a0 * (0.15 + 0.55 * (1 - k)) * (blink ? 0.6 : 1);
      ctx.fillStyle = GOAL_FLASH;
      ctx.fillRect(sx, sy, W, H);
      ctx.globalAlpha = a0;
      // The scorers' colour along the edges.
      ctx.fillStyle = home ? HOME : AWAY;
      ctx.fillRect(sx, sy + H - 1, W, 1);
      ctx.fillRect(sx, sy, W, 1);
    }
  }

  /** Each side's goals in white on its colour, 10 × 5. */
  private scoreBoard(score: { home: number; away: number }): Surface {
    const key = `${score.home}-${score.away}`;
    let board = this.scores.get(key);
    if (!board) {
      if (this.scores.size > 32) this.scores.clear();
      const { canvas, ctx } = makeSurface(10, 5);
      rect(ctx, HOME, 0, 0, 5, 5);
      rect(ctx, AWAY, 5, 0, 5, 5);
      digit(ctx, '#ffffff', score.home % 10, 1, 0);
      digit(ctx, '#ffffff', score.away % 10, 6, 0);
      board = canvas;
      this.scores.set(key, board);
    }
    return board;
  }

  private soap(ctx: Ctx, sx: number, sy: number, since: number, now: number): void {
    const W = TV_SCREEN_W;
    const H = TV_SCREEN_H;
    // The cut: a two-shot, her close-up, his close-up, the two together (with a heart).
    const cycle = Math.max(0, now - since) % 9000;
    const shot = cycle < 2600 ? 0 : cycle < 4400 ? 1 : cycle < 6200 ? 2 : 3;
    const sky = (c: Ctx2D): void => {
      rect(c, '#f4a262', 0, 0, W, H);
      rect(c, '#f58a6a', 0, 0, W, 3);
      rect(c, '#e8707a', 0, 0, W, 1);
      rect(c, '#ffd98a', 0, 7, W, 2);
      rect(c, '#5a2c4a', 0, 9, W, 2);
    };
    const her = '#2a1630';
    const him = '#1c1a2c';
    const img = this.back(`soap${shot}`, W, H, (c) => {
      sky(c);
      if (shot === 1) {
        // Her, close: hair falling to the shoulders.
        rect(c, '#ffe9b0', 9, 4, 3, 3);
        rect(c, her, 8, 1, 8, 10);
        rect(c, her, 6, 6, 12, 5);
        rect(c, her, 5, 8, 14, 3);
        rect(c, '#f7b27a', 15, 3, 1, 4);
        rect(c, '#c83c6a', 10, 8, 4, 3);
      } else if (shot === 2) {
        // Him, close: short hair, collar.
        rect(c, him, 12, 2, 7, 7);
        rect(c, him, 13, 1, 5, 1);
        rect(c, him, 9, 8, 13, 3);
        rect(c, '#f7b27a', 12, 3, 1, 4);
        rect(c, '#e9e6df', 14, 9, 3, 2);
      } else {
        const gap = shot === 3 ? 4 : 7;
        const lx = 13 - gap;
        const rx = 13 + gap - 2;
        rect(c, her, lx, 3, 3, 3);
        rect(c, her, lx - 1, 4, 1, 3);
        rect(c, her, lx - 1, 6, 5, 5);
        rect(c, '#c83c6a', lx, 8, 3, 3);
        rect(c, him, rx + 1, 2, 3, 4);
        rect(c, him, rx, 6, 5, 5);
      }
    });
    ctx.drawImage(img as CanvasImageSource, sx, sy);
    const t = cycle;
    if (shot === 1 && t % 1800 > 900) {
      // A tear.
      ctx.fillStyle = '#bfe6ff';
      ctx.fillRect(sx + 15, sy + 4 + Math.floor((t % 900) / 300), 1, 1);
    } else if (shot === 3) {
      const bob = Math.floor(t / 300) % 2;
      ctx.fillStyle = '#ff4f78';
      const hx = sx + 12;
      const hy = sy + 1 + bob;
      ctx.fillRect(hx, hy, 1, 1);
      ctx.fillRect(hx + 2, hy, 1, 1);
      ctx.fillRect(hx, hy + 1, 3, 1);
      ctx.fillRect(hx + 1, hy + 2, 1, 1);
    }
  }

  private cartoon(ctx: Ctx, sx: number, sy: number, since: number, now: number, reduced: boolean): void {
    const W = TV_SCREEN_W;
    const H = TV_SCREEN_H;
    ctx.drawImage(this.back('cartoon', W, H, (c) => {
      rect(c, '#6fd0ff', 0, 0, W, H);
      rect(c, '#ffe35f', W - 5, 1, 3, 3);
      rect(c, '#ffffff', 3, 2, 5, 1);
      rect(c, '#ffffff', 4, 1, 2, 1);
      rect(c, '#7fe35a', 0, H - 3, W, 3);
      rect(c, '#4fbf3a', 0, H - 3, W, 1);
      rect(c, '#ff7fc8', 20, H - 4, 1, 1);
      rect(c, '#ffb347', 6, H - 4, 1, 1);
    }) as CanvasImageSource, sx, sy);
    const t = reduced ? 600 : Math.max(0, now - since);
    // Across and back in 5 s, a hop every 500 ms, squashed when it lands.
    const sweep = (t % 5000) / 5000;
    const goingRight = sweep < 0.5;
    const x = Math.round(2 + (W - 9) * (goingRight ? sweep * 2 : 2 - sweep * 2));
    const hop = (t % 500) / 500;
    const lift = Math.round(Math.sin(hop * Math.PI) * 4);
    const squash = lift === 0;
    const ground = H - 3;
    const bw = squash ? 6 : 5;
    const bh = squash ? 4 : 5;
    const bx = sx + x - (squash ? 1 : 0) + 1;
    const by = sy + ground - bh - lift;
    ctx.fillStyle = '#ff5f3c';
    ctx.fillRect(bx + 1, sy + ground - 1 - lift, 1, 1);
    ctx.fillRect(bx + bw - 2, sy + ground - 1 - lift, 1, 1);
    ctx.fillStyle = '#ffd21f';
    ctx.fillRect(bx, by, bw, bh - 1);
    ctx.fillRect(bx + 1, by - 1, bw - 2, 1);
    // Ears, eyes looking the way it goes.
    ctx.fillStyle = '#1c1c28';
    ctx.fillRect(bx, by - 2, 1, 2);
    ctx.fillRect(bx + bw - 1, by - 2, 1, 2);
    const ex = goingRight ? bx + bw - 3 : bx + 1;
    ctx.fillRect(ex, by + 1, 1, 1);
    ctx.fillRect(ex + 2 > bx + bw - 1 ? ex - 2 : ex + 2, by + 1, 1, 1);
    ctx.fillStyle = '#e0453a';
    ctx.fillRect(bx + 2, by + bh - 2, bw - 4, 1);
  }

  private racer(ctx: Ctx, sx: number, sy: number, since: number, now: number, reduced: boolean): void {
    const W = TV_SCREEN_W;
    const H = TV_SCREEN_H;
    const half = 13;
    ctx.drawImage(this.back('racer', W, H, (c) => {
      rect(c, '#101218', 0, 0, W, H);
      for (const ox of [0, half + 2]) {
        rect(c, '#3f9a52', ox, 0, half, H);
        rect(c, '#5d6270', ox + 3, 0, 7, H);
        rect(c, '#e9e6df', ox + 2, 0, 1, H);
        rect(c, '#e9e6df', ox + 10, 0, 1, H);
      }
    }) as CanvasImageSource, sx, sy);
    const t = reduced ? 0 : Math.max(0, now - since);
    for (let p = 0; p < 2; p++) {
      const ox = sx + (p ? half + 2 : 0);
      // Lane dashes scroll down; player 2 drives a little faster at times.
      const speed = p ? 70 + 10 * Math.sin(t / 1300) : 75;
      const off = Math.floor(t / speed) % 4;
      ctx.fillStyle = '#f4f4ee';
      for (let y = off - 4; y < H; y += 4) {
        const top = Math.max(0, y);
        const bottom = Math.min(H, y + 2);
        if (bottom > top) ctx.fillRect(ox + 6, sy + top, 1, bottom - top);
      }
      // The rival ahead, coming and going.
      const rivalY = Math.round(1 + 3 * (0.5 + 0.5 * Math.sin(t / 700 + p * 2)));
      const rivalX = Math.round(4 + 2.5 * (0.5 + 0.5 * Math.sin(t / 900 + p)));
      ctx.fillStyle = p ? HOME : AWAY;
      ctx.fillRect(ox + rivalX, sy + rivalY, 2, 3);
      // This side's car at the bottom, steering.
      const carX = Math.round(5 + 2 * Math.sin(t / 520 + p * 3));
      ctx.fillStyle = p ? AWAY : HOME;
      ctx.fillRect(ox + carX, sy + H - 4, 3, 3);
      ctx.fillStyle = '#1c1c28';
      ctx.fillRect(ox + carX, sy + H - 3, 3, 1);
    }
    // Whose lap it is: a marker over the leader.
    const lead = Math.sin(t / 2300 + (since % 7)) > 0 ? 0 : 1;
    ctx.fillStyle = '#ffe35f';
    ctx.fillRect(sx + (lead ? half + 2 : 0) + 1, sy + 1, 1, 1);
  }

  private fighter(ctx: Ctx, sx: number, sy: number, since: number, now: number, reduced: boolean): void {
    const W = TV_SCREEN_W;
    const H = TV_SCREEN_H;
    ctx.drawImage(this.back('fighter', W, H, (c) => {
      rect(c, '#3a2a6a', 0, 0, W, H);
      rect(c, '#5a3f8f', 0, 3, W, 4);
      rect(c, '#ffb34d', 4, 4, 2, 2);
      rect(c, '#8a6a4a', 0, H - 2, W, 2);
      rect(c, '#a8845a', 0, H - 2, W, 1);
      rect(c, '#10121a', 1, 0, 11, 2);
      rect(c, '#10121a', W - 12, 0, 11, 2);
    }) as CanvasImageSource, sx, sy);
    const t = reduced ? 0 : Math.max(0, now - since);
    // Health bars that run down over a round of about 9 s, one faster than the other.
    const round = (t % 9000) / 9000;
    const left = Math.max(1, Math.round(10 * (1 - round * 0.9)));
    const right = Math.max(1, Math.round(10 * (1 - round * (0.5 + 0.4 * ((Math.floor(t / 9000) + since) & 1)))));
    ctx.fillStyle = HOME;
    ctx.fillRect(sx + 2, sy, left, 1);
    ctx.fillStyle = AWAY;
    ctx.fillRect(sx + W - 2 - right, sy, right, 1);
    // The two step in and out; now one, now the other throws a punch.
    const step = Math.round(2 * Math.sin(t / 450));
    const ax = 8 + step;
    const bx = W - 11 - step;
    const punch = Math.floor(t / 350) % 4;
    const floor = sy + H - 2;
    const fighterAt = (x: number, color: string, facingRight: boolean, hitting: boolean, hop: number): void => {
      const px = sx + x;
      const top = floor - 7 - hop;
      ctx.fillStyle = '#f0c09a';
      ctx.fillRect(px + 1, top, 2, 2);
      ctx.fillStyle = color;
      ctx.fillRect(px, top + 2, 4, 3);
      ctx.fillStyle = '#1c1c28';
      ctx.fillRect(px, top + 5, 1, 2);
      ctx.fillRect(px + 3, top + 5, 1, 2);
      if (hitting) {
        ctx.fillStyle = '#f0c09a';
        ctx.fillRect(facingRight ? px + 4 : px - 2, top + 2, 2, 1);
      }
    };
    fighterAt(ax, HOME, true, punch === 1, 0);
    fighterAt(bx, AWAY, false, punch === 3, reduced ? 0 : Math.floor(t / 1700) % 3 === 0 ? 1 : 0);
    if (punch === 1 || punch === 3) {
      // The spark where the punch lands.
      ctx.fillStyle = '#fff3a0';
      const hx = punch === 1 ? sx + ax + 6 : sx + bx - 3;
      ctx.fillRect(hx, floor - 6, 1, 1);
    }
  }

  // ---- the arcade machines -----------------------------------------------------------------

  /** The game on arcade machine `index` (0: a shooter, 1: pong) over its screen at (sx, sy). */
  drawArcade(ctx: Ctx, sx: number, sy: number, index: number, since: number, now: number, reduced: boolean): void {
    const W = ARCADE_SCREEN.w;
    const H = ARCADE_SCREEN.h;
    const t = reduced ? 0 : Math.max(0, now - since);
    ctx.fillStyle = '#0a0820';
    ctx.fillRect(sx, sy, W, H);
    if (index === 0) {
      // Invaders marching over a ship that shoots.
      const march = Math.floor(t / 400) % 4;
      const dx = march < 2 ? march : 4 - march;
      ctx.fillStyle = '#7fff8f';
      for (let i = 0; i < 4; i++) ctx.fillRect(sx + 1 + dx + i * 3, sy + 1, 2, 1);
      ctx.fillStyle = '#ff5fa8';
      for (let i = 0; i < 3; i++) ctx.fillRect(sx + 2 + dx + i * 3, sy + 3, 2, 1);
      const ship = Math.round(4.5 + 3.5 * Math.sin(t / 600));
      ctx.fillStyle = '#5fe3ff';
      ctx.fillRect(sx + ship, sy + H - 2, 3, 1);
      ctx.fillRect(sx + ship + 1, sy + H - 3, 1, 1);
      const shot = (t % 500) / 500;
      ctx.fillStyle = '#ffe35f';
      ctx.fillRect(sx + ship + 1, sy + H - 4 - Math.floor(shot * 5), 1, 1);
    } else {
      ctx.fillStyle = '#3a3f6a';
      for (let y = 0; y < H; y += 2) ctx.fillRect(sx + W / 2, sy + y, 1, 1);
      // The ball bounces between the walls and the paddles follow it.
      const px = (t / 55) % ((W - 3) * 2);
      const bx = 1 + (px < W - 3 ? px : (W - 3) * 2 - px);
      const py = (t / 90) % ((H - 1) * 2);
      const by = py < H - 1 ? py : (H - 1) * 2 - py;
      const l = Math.round(Math.max(0, Math.min(H - 3, by - 1 + (bx > W / 2 ? 1 : 0))));
      const r = Math.round(Math.max(0, Math.min(H - 3, by - 1 - (bx < W / 2 ? 1 : 0))));
      ctx.fillStyle = '#f4f4ee';
      ctx.fillRect(sx, sy + l, 1, 3);
      ctx.fillRect(sx + W - 1, sy + r, 1, 3);
      ctx.fillStyle = '#ffe35f';
      ctx.fillRect(sx + Math.round(bx), sy + Math.round(by), 1, 1);
    }
  }

  // ---- effects between people --------------------------------------------------------------

  /** Coins and sparkles, in world space, at the people's current places. */
  drawEffects(ctx: Ctx, characters: ReadonlyMap<string, CharacterView>, effects: readonly SocialEffect[], now: number, reduced: boolean): void {
    const a0 = ctx.globalAlpha;
    for (const e of effects) {
      const p = (now - e.at) / Math.max(1, e.duration);
      if (!(p >= 0 && p < 1)) continue;
      const from = characters.get(e.fromId);
      if (!from || from.hidden) continue;
      if (e.kind === 'coins') {
        const to = e.toId ? characters.get(e.toId) : undefined;
        if (!to || to.hidden) continue;
        this.coins(ctx, from, to, e, p, now, reduced);
      } else {
        this.sparkles(ctx, from, p, now, reduced);
      }
    }
    ctx.globalAlpha = a0;
  }

  private coins(ctx: Ctx, from: CharacterView, to: CharacterView, e: SocialEffect, p: number, now: number, reduced: boolean): void {
    const frames = this.coinSprites();
    const n = Math.max(3, Math.min(6, Math.ceil((e.amount ?? 5) / 5)));
    const x0 = from.x;
    const y0 = from.y - (from.seated ? 20 : 24);
    const x1 = to.x;
    const y1 = to.y - (to.seated ? 20 : 24);
    const lift = 10 + Math.min(16, Math.abs(x1 - x0) * 0.25);
    // Each coin leaves a little after the one before and takes 55 % of the time to arrive.
    const stagger = 0.45 / (n - 1);
    for (let i = 0; i < n; i++) {
      const k = (p - i * stagger) / 0.55;
      if (k <= 0 || k >= 1) continue;
      const x = x0 + (x1 - x0) * k;
      const y = y0 + (y1 - y0) * k - Math.sin(k * Math.PI) * lift;
      const spin = reduced ? 0 : (Math.floor(now / 90) + i) % frames.length;
      const img = frames[spin]!;
      ctx.globalAlpha = k > 0.9 ? (1 - k) * 10 : 1;
      ctx.drawImage(img as CanvasImageSource, Math.round(x) - 2, Math.round(y) - 2);
    }
  }

  private sparkles(ctx: Ctx, c: CharacterView, p: number, now: number, reduced: boolean): void {
    const img = this.sparkle() as CanvasImageSource;
    const cy = c.y - (c.seated ? 18 : 22);
    const fade = Math.min(1, (1 - p) * 4, p * 8);
    for (let i = 0; i < 5; i++) {
      const h = hash2(i, c.seed, 29);
      const period = 700 + (h % 500);
      const tw = reduced ? 0.5 : ((now + (h >>> 5)) % period) / period;
      const ang = (i / 5) * Math.PI * 2 + (reduced ? 0 : now / 900);
      const r = 8 + ((h >>> 9) % 5);
      ctx.globalAlpha = fade * Math.sin(tw * Math.PI);
      ctx.drawImage(img, Math.round(c.x + Math.cos(ang) * r) - 2, Math.round(cy + Math.sin(ang) * r * 0.8) - 2);
    }
  }

  /** A coin turning, 5 × 5. */
  private coinSprites(): Surface[] {
    if (!this.coinFrames.length) {
      for (const w of [5, 3, 1]) {
        const { canvas, ctx } = makeSurface(5, 5);
        const x = (5 - w) >> 1;
        rect(ctx, '#a8741a', x, 0, w, 5);
        if (w > 1) {
          rect(ctx, '#ffd34d', x + 1, 1, w - 2, 3);
          rect(ctx, '#fff6c0', x + 1, 1, 1, 1);
        } else {
          rect(ctx, '#ffd34d', x, 1, 1, 3);
        }
        if (w === 5) {
          ctx.clearRect(0, 0, 1, 1);
          ctx.clearRect(4, 0, 1, 1);
          ctx.clearRect(0, 4, 1, 1);
          ctx.clearRect(4, 4, 1, 1);
        }
        this.coinFrames.push(canvas);
      }
      // Face on for longer than edge on: face, face, three-quarter, edge, three-quarter.
      const [face, three, edge] = this.coinFrames as [Surface, Surface, Surface];
      this.coinFrames = [face, face, three, edge, three];
    }
    return this.coinFrames;
  }

  /** A four-pointed twinkle, 5 × 5. */
  private sparkle(): Surface {
    if (!this.sparkleSprite) {
      const { canvas, ctx } = makeSurface(5, 5);
      rect(ctx, '#fff3a0', 2, 0, 1, 5);
      rect(ctx, '#fff3a0', 0, 2, 5, 1);
      rect(ctx, '#ffffff', 2, 1, 1, 3);
      rect(ctx, '#ffffff', 1, 2, 3, 1);
      this.sparkleSprite = canvas;
    }
    return this.sparkleSprite;
  }

  /** Cached pictures, for the renderer's stats. */
  size(): number {
    return this.backs.size + this.scores.size + this.coinFrames.length + (this.sparkleSprite ? 1 : 0);
  }
}
