// The office camera: where the view looks and how close. Pure arithmetic over world pixels
// (16 to a tile); the clock comes in with every call that animates, so flights can be
// checked without a page.

import { BUILDING_HEIGHT, COLUMN_TILES, TILE, type TileRect } from '../world/types';
import type { CameraView } from './types';

/** How far the view may wander past the building, in world pixels. */
const BOUNDS_SIDE = 112;
const BOUNDS_TOP = 96;
const BOUNDS_BOTTOM = 192;

/** The overview shows the building with these margins (world pixels)... */
const OVERVIEW_MARGIN = { side: 8, top: 24, bottom: 32 };
/** ...inside this frame of the free screen (screen pixels). */
const OVERVIEW_FRAME = { side: 16, top: 34, bottom: 10 };
/** Below this share of the fitted zoom the overview keeps the fitted zoom unsnapped. */
const OVERVIEW_SNAP_SHARE = 0.82;
const OVERVIEW_MAX_ZOOM = 4;

const MAX_ZOOM = 6;
const MIN_ZOOM_FLOOR = 0.25;
/** Screen margin around the building at the minimum zoom. */
const FIT_MARGIN = 16;

const FOCUS_ZOOM = 3;
const ROOM_PAD = 16;
const ROOM_MARGIN = 40;
const ROOM_MAX_ZOOM = 4;

export const FLIGHT_MS = 420;
export const STEP_FLIGHT_MS = 160;
/** How fast following closes in on its target (per second, exponential). */
const FOLLOW_RATE = 6;

const EPS = 1e-6;

export interface Insets {
  top: number;
  right: number;
  bottom: number;
  left: number;
}

interface Rect {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

/** The building's width in world pixels. */
export function buildingWidth(columns: number): number {
  return Math.max(1, columns) * COLUMN_TILES * TILE;
}

/** The zoom that shows the whole building with a margin, between 0.25 and 1. */
export function minimumZoom(columns: number, width: number, height: number): number {
  if (width <= 0 || height <= 0) return 1;
  const fit = Math.min((width - 2 * FIT_MARGIN) / buildingWidth(columns), (height - 2 * FIT_MARGIN) / BUILDING_HEIGHT);
  return Math.min(1, Math.max(MIN_ZOOM_FLOOR, fit));
}

/**
 * The zooms the camera rests at: whole device pixels per world pixel (k / dpr, so the pixel
 * art stays crisp) and the half steps from 2 to 6, from the minimum zoom (always one of them)
 * up to 6, ascending.
 */
export function zoomLevels(minZoom: number, dpr: number): number[] {
  const low = Math.min(minZoom, 1);
  const candidates = [minZoom];
  for (let k = 1; k <= Math.round(MAX_ZOOM * dpr); k++) candidates.push(k / dpr);
  for (let z = 2; z <= MAX_ZOOM + EPS; z += 0.5) candidates.push(z);
  candidates.sort((a, b) => a - b);
  const levels: number[] = [];
  for (const z of candidates) {
    if (z < low - EPS || z > MAX_ZOOM + EPS) continue;
    const last = levels[levels.length - 1];
    if (last === undefined || z - last > EPS) levels.push(z);
  }
  return levels;
}

/** The largest level not above z, or null when every level is above it. */
export function levelAtOrBelow(levels: readonly number[], z: number): number | null {
  let found: number | null = null;
  for (const level of levels) if (level <= z + EPS) found = level;
  return found;
}

export function nearestLevel(levels: readonly number[], z: number): number {
  let best = levels[0] ?? z;
  for (const level of levels) if (Math.abs(level - z) < Math.abs(best - z)) best = level;
  return best;
}

/** The overview's zoom for a fitted zoom: snapped down unless that loses too much, at most 4. */
export function overviewZoom(levels: readonly number[], fitted: number): number {
  const snapped = levelAtOrBelow(levels, fitted);
  const zoom = snapped !== null && snapped >= OVERVIEW_SNAP_SHARE * fitted ? snapped : fitted;
  return Math.min(OVERVIEW_MAX_ZOOM, zoom);
}

function easeInOutCubic(t: number): number {
  return t < 0.5 ? 4 * t * t * t : 1 - Math.pow(-2 * t + 2, 3) / 2;
}

interface Pose {
  cx: number;
  cy: number;
  zoom: number;
}

interface Flight {
  from: Pose;
  to: Pose;
  /** null: starts at the next update (a caller without a clock). */
  start: number | null;
  duration: number;
  /** Zooming at a point: that world point stays under that screen point all the way. */
  anchor?: { wx: number; wy: number; sx: number; sy: number };
  /** The overview is not held to the bounds (its own margins decide). */
  free: boolean;
}

export class Camera implements CameraView {
  cx = 0;
  cy = 0;
  zoom = 1;
  width = 0;
  height = 0;
  dpr = 1;

  private columns = 1;
  private insets: Insets = { top: 0, right: 0, bottom: 0, left: 0 };
  private levelList: number[] = zoomLevels(1, 1);
  private minZoomValue = 1;
  private flight: Flight | null = null;
  /** True from the overview until the next move elsewhere: its centre is not clamped away. */
  private showingOverview = false;

  constructor() {
    this.cx = buildingWidth(1) / 2;
    this.cy = BUILDING_HEIGHT / 2;
  }

  // ---- set-up ------------------------------------------------------------------------------

  setView(width: number, height: number, dpr: number): void {
    this.width = Math.max(0, width);
    this.height = Math.max(0, height);
    this.dpr = Math.min(3, Math.max(1, dpr || 1));
    this.recompute();
  }

  setBuilding(columns: number): void {
    this.columns = Math.max(1, Math.floor(columns));
    this.recompute();
  }

  setInsets(top: number, right: number, bottom: number, left: number): void {
    this.insets = { top: Math.max(0, top), right: Math.max(0, right), bottom: Math.max(0, bottom), left: Math.max(0, left) };
    if (this.showingOverview) this.refreshOverview();
  }

  minZoom(): number {
    return this.minZoomValue;
  }

  levels(): readonly number[] {
    return this.levelList;
  }

  private recompute(): void {
    this.minZoomValue = minimumZoom(this.columns, this.width, this.height);
    this.levelList = zoomLevels(this.minZoomValue, this.dpr);
    if (this.showingOverview) {
      this.refreshOverview();
      return;
    }
    this.zoom = this.clampZoom(this.zoom);
    this.clampCentre();
  }

  /** While the overview is shown, a new view size or new insets show the new overview. */
  private refreshOverview(): void {
    const pose = this.overviewPose();
    if (this.flight?.free) this.flight.to = pose;
    else if (!this.flight) this.jump(pose, true);
  }

  // ---- geometry ----------------------------------------------------------------------------

  worldToScreen(x: number, y: number): { x: number; y: number } {
    return { x: (x - this.cx) * this.zoom + this.width / 2, y: (y - this.cy) * this.zoom + this.height / 2 };
  }

  screenToWorld(x: number, y: number): { x: number; y: number } {
    return { x: this.cx + (x - this.width / 2) / this.zoom, y: this.cy + (y - this.height / 2) / this.zoom };
  }

  /** Where the centre may be, in world pixels. */
  bounds(): Rect {
    return { x0: -BOUNDS_SIDE, y0: -BOUNDS_TOP, x1: buildingWidth(this.columns) + BOUNDS_SIDE, y1: BUILDING_HEIGHT + BOUNDS_BOTTOM };
  }

  private clampZoom(z: number): number {
    return Math.min(MAX_ZOOM, Math.max(this.minZoomValue, z));
  }

  /** Manual zooms: like clampZoom, but out from a tight overview stays where it is. */
  private clampManual(z: number): number {
    return Math.min(MAX_ZOOM, Math.max(Math.min(this.minZoomValue, this.zoom), z));
  }

  /**
   * The centre kept so that the view does not leave the bounds; along an axis where the
   * bounds are smaller than the view, the bounds stay inside the view instead, centred when
   * the centre was outside that range.
   */
  clampPoint(cx: number, cy: number, zoom: number): { cx: number; cy: number } {
    const b = this.bounds();
    return { cx: clampAxis(cx, b.x0, b.x1, this.width / (2 * zoom)), cy: clampAxis(cy, b.y0, b.y1, this.height / (2 * zoom)) };
  }

  private clampCentre(): void {
    const c = this.clampPoint(this.cx, this.cy, this.zoom);
    this.cx = c.cx;
    this.cy = c.cy;
  }

  // ---- where to look -----------------------------------------------------------------------

  /** The pose that shows the whole building in the part of the view no panel covers. */
  overviewPose(): Pose {
    const w = buildingWidth(this.columns);
    const contentW = w + 2 * OVERVIEW_MARGIN.side;
    const contentH = BUILDING_HEIGHT + OVERVIEW_MARGIN.top + OVERVIEW_MARGIN.bottom;
    const { top, right, bottom, left } = this.insets;
    const freeW = this.width - left - right - 2 * OVERVIEW_FRAME.side;
    const freeH = this.height - top - bottom - OVERVIEW_FRAME.top - OVERVIEW_FRAME.bottom;
    const fitted = freeW > 0 && freeH > 0 ? Math.min(freeW / contentW, freeH / contentH) : this.minZoomValue;
    const zoom = overviewZoom(this.levelList, Math.max(MIN_ZOOM_FLOOR, fitted));
    const midX = w / 2;
    const midY = (BUILDING_HEIGHT + OVERVIEW_MARGIN.bottom - OVERVIEW_MARGIN.top) / 2;
    // The free area's centre lies off the view's centre by half of what covers each side.
    const shiftX = (left - right) / 2;
    const shiftY = (top + OVERVIEW_FRAME.top - bottom - OVERVIEW_FRAME.bottom) / 2;
    return { cx: midX - shiftX / zoom, cy: midY - shiftY / zoom, zoom };
  }

  overview(animate: boolean, nowMs: number): void {
    const pose = this.overviewPose();
    this.showingOverview = true;
    if (animate) this.fly(pose, nowMs, FLIGHT_MS, true);
    else this.jump(pose, true);
  }

  /** Flies to a character: at least the level nearest 3, centred on the given point. */
  focusPoint(x: number, y: number, nowMs: number): void {
    const zoom = this.clampZoom(Math.max(this.targetZoom(), nearestLevel(this.levelList, FOCUS_ZOOM)));
    this.showingOverview = false;
    this.fly({ cx: x, cy: y, zoom }, nowMs, FLIGHT_MS, false);
  }

  /** Flies to a room given in tiles: the room with a little floor around it, fitted. */
  focusRect(rect: TileRect, nowMs: number): void {
    const w = rect.w * TILE + ROOM_PAD;
    const h = rect.h * TILE + ROOM_PAD;
    const fitted = Math.min((this.width - 2 * ROOM_MARGIN) / w, (this.height - 2 * ROOM_MARGIN) / h);
    const snapped = levelAtOrBelow(this.levelList, fitted) ?? this.minZoomValue;
    const zoom = Math.min(ROOM_MAX_ZOOM, Math.max(this.minZoomValue, snapped));
    this.showingOverview = false;
    this.fly({ cx: (rect.x + rect.w / 2) * TILE, cy: (rect.y + rect.h / 2) * TILE, zoom }, nowMs, FLIGHT_MS, false);
  }

  /** Keeps a moving point in view, easing towards it. */
  follow(x: number, y: number, dt: number): void {
    this.showingOverview = false;
    if (this.flight) {
      // Let the flight land on where the target is now.
      this.flight.to = { ...this.flight.to, cx: x, cy: y };
      return;
    }
    const k = 1 - Math.exp(-FOLLOW_RATE * Math.max(0, dt));
    const c = this.clampPoint(this.cx + (x - this.cx) * k, this.cy + (y - this.cy) * k, this.zoom);
    this.cx = c.cx;
    this.cy = c.cy;
  }

  // ---- manual moves ------------------------------------------------------------------------

  /** Moves the world with a drag of (dx, dy) screen pixels. */
  panBy(dx: number, dy: number): void {
    this.flight = null;
    this.showingOverview = false;
    this.cx -= dx / this.zoom;
    this.cy -= dy / this.zoom;
    this.clampCentre();
  }

  /** One zoom step in (factor > 1) or out, to the level the factor lands nearest. */
  zoomBy(factor: number, nowMs: number): void {
    this.stepTo(this.steppedLevel(factor), this.width / 2, this.height / 2, nowMs, FLIGHT_MS);
  }

  /**
   * Zooms by a factor keeping the world point under (screenX, screenY) where it is;
   * unsnapped (smooth wheel and pinch), animated over a wheel step's flight when asked.
   */
  zoomAt(screenX: number, screenY: number, factor: number, animate: boolean, nowMs?: number): void {
    const from = this.targetZoom();
    // Below the minimum (a tight overview) zooming out stays put instead of jumping in.
    const zoom = Math.min(MAX_ZOOM, Math.max(Math.min(this.minZoomValue, from), from * factor));
    this.stepTo(zoom, screenX, screenY, nowMs, animate ? STEP_FLIGHT_MS : 0);
  }

  /** `steps` levels in (positive) or out at a screen point, flying a wheel step. */
  stepAt(screenX: number, screenY: number, steps: number, nowMs: number): void {
    const from = this.targetZoom();
    const n = Math.abs(Math.trunc(steps));
    if (n === 0) return;
    const ahead = steps > 0 ? this.levelList.filter((l) => l > from + EPS) : this.levelList.filter((l) => l < from - EPS).reverse();
    const target = ahead[Math.min(n, ahead.length) - 1];
    if (target === undefined) return;
    this.stepTo(target, screenX, screenY, nowMs, STEP_FLIGHT_MS);
  }

  /** Settles on the nearest level after a smooth zoom, keeping the point under the pointer. */
  snapAt(screenX: number, screenY: number, nowMs: number): void {
    this.stepTo(nearestLevel(this.levelList, this.targetZoom()), screenX, screenY, nowMs, STEP_FLIGHT_MS);
  }

  // ---- time --------------------------------------------------------------------------------

  update(_dt: number, nowMs: number): void {
    const f = this.flight;
    if (!f) return;
    f.start ??= nowMs;
    const t = f.duration > 0 ? Math.min(1, Math.max(0, (nowMs - f.start) / f.duration)) : 1;
    const e = easeInOutCubic(t);
    // Zoom moves geometrically, so a flight from 1 to 4 does not rush through the close-ups.
    this.zoom = f.from.zoom * Math.pow(f.to.zoom / f.from.zoom, e);
    if (f.anchor) {
      this.cx = f.anchor.wx - (f.anchor.sx - this.width / 2) / this.zoom;
      this.cy = f.anchor.wy - (f.anchor.sy - this.height / 2) / this.zoom;
    } else {
      this.cx = f.from.cx + (f.to.cx - f.from.cx) * e;
      this.cy = f.from.cy + (f.to.cy - f.from.cy) * e;
    }
    if (t >= 1) {
      this.flight = null;
      this.zoom = f.to.zoom;
      if (!f.free) this.clampCentre();
    }
  }

  isAnimating(): boolean {
    return this.flight !== null;
  }

  /** Where the camera is headed: the flight's end, or where it is. */
  targetZoom(): number {
    return this.flight ? this.flight.to.zoom : this.zoom;
  }

  // ---- internals ---------------------------------------------------------------------------

  private steppedLevel(factor: number): number {
    const from = this.targetZoom();
    const levels = this.levelList;
    const wanted = nearestLevel(levels, this.clampZoom(from * factor));
    // Never the wrong way (from an overview below the minimum, out stays out).
    if ((factor > 1 && wanted < from) || (factor < 1 && wanted > from)) return from;
    if (Math.abs(wanted - from) > EPS) return wanted;
    // The factor was too small to reach another level: take the next one its way.
    if (factor > 1) return levels.find((l) => l > from + EPS) ?? from;
    if (factor < 1) return levelAtOrBelow(levels, from - 2 * EPS) ?? from;
    return from;
  }

  private stepTo(zoom: number, sx: number, sy: number, nowMs: number | undefined, duration: number): void {
    this.showingOverview = false;
    // The world point under the pointer, taken where the camera is now.
    const w = this.screenToWorld(sx, sy);
    const endCx = w.x - (sx - this.width / 2) / zoom;
    const endCy = w.y - (sy - this.height / 2) / zoom;
    const end = this.clampPoint(endCx, endCy, zoom);
    if (duration <= 0) {
      this.flight = null;
      this.jump({ cx: end.cx, cy: end.cy, zoom }, false);
      return;
    }
    const clamped = Math.abs(end.cx - endCx) > EPS || Math.abs(end.cy - endCy) > EPS;
    this.fly({ cx: end.cx, cy: end.cy, zoom }, nowMs, duration, false);
    if (!clamped && this.flight) this.flight.anchor = { wx: w.x, wy: w.y, sx, sy };
  }

  private jump(pose: Pose, free: boolean): void {
    this.flight = null;
    this.zoom = free ? pose.zoom : this.clampManual(pose.zoom);
    this.cx = pose.cx;
    this.cy = pose.cy;
    if (!free) this.clampCentre();
  }

  private fly(to: Pose, nowMs: number | undefined, duration: number, free: boolean): void {
    const zoom = free ? to.zoom : this.clampManual(to.zoom);
    const centre = free ? { cx: to.cx, cy: to.cy } : this.clampPoint(to.cx, to.cy, zoom);
    this.flight = { from: { cx: this.cx, cy: this.cy, zoom: this.zoom }, to: { ...centre, zoom }, start: nowMs ?? null, duration, free };
  }
}

function clampAxis(c: number, lo: number, hi: number, half: number): number {
  const size = hi - lo;
  if (size >= 2 * half) return Math.min(hi - half, Math.max(lo + half, c));
  // The bounds fit into the view: keep them inside it; centre them when the point is out.
  const min = hi - half;
  const max = lo + half;
  return c < min || c > max ? (lo + hi) / 2 : c;
}
