// The office engine: owns the canvas, advances the world, moves the camera, draws the world
// and the overlay, and sleeps when nothing moves (the view is always mounted, so a loop that
// never stopped would cost the user's battery all day).

import { Camera } from '../camera/camera';
import { attachCameraInput } from '../camera/input';
import { Overlay } from '../render/overlay';
import { Renderer } from '../render/renderer';
import { DEFAULT_OPTIONS, type EngineOptions, type Selection, type Snapshot, type SoundCue } from '../types';
import { SocialLife } from '../social/gatherings';
import type { GatheringKind } from '../social/kinds';
import { socialSummary, type SocialSummary } from '../social/summary';
import { WalletStore } from '../social/wallets';
import { World } from '../world';
import { daylightAt } from '../world/daylight';
import type { CharacterView, Spot, WorldView } from '../world/types';
import { TILE } from '../world/types';
import { FrameStats, KeysRhythm, panAt, zoomGain } from './cues';
import { Listeners } from './listeners';
import type { OfficeEngine } from './facade';
import { storage } from '../../common/storage';
import { mulberry32, type Random } from './random';
import type { OfficeStore } from './store';

/** Frames without movement before the loop stops. */
const STILL_FRAMES = 120;
/** A page hidden longer than this is caught up at once instead of marched through. */
const FAST_FORWARD_AFTER_MS = 5000;

export interface EngineDeps {
  /** The world clock, ms since epoch. */
  now?: () => number;
  random?: Random;
  /** Where the coin wallets are kept (the page's storage by default). */
  walletStorage?: { read(key: string): string | null; write(key: string, value: string): void };
}

type Listener<T> = (value: T) => void;

/** The world with the hour of its lighting held still, for pictures and tests. */
class HeldHourWorld extends World {
  heldHour: number | null = null;

  override daylight() {
    return this.heldHour === null ? super.daylight() : daylightAt(this.heldHour);
  }
}

function spotInfo(spot: Spot | null | undefined): { kind: string; rank: number | null } | null {
  return spot ? { kind: spot.kind, rank: spot.rank ?? null } : null;
}

/** The head box of a character standing (or sitting) with its feet at (x, y). */
function headBox(c: CharacterView): { x0: number; y0: number; x1: number; y1: number } {
  const top = c.seated ? c.y - 28 : c.y - 32;
  return { x0: c.x - 7, y0: top, x1: c.x + 7, y1: top + 14 };
}

export interface OfficeTestHook {
  characters(): Array<{
    id: string;
    name: string;
    kind: string;
    status: string;
    mode: string;
    pose: string;
    x: number;
    y: number;
    tx: number;
    ty: number;
    seated: boolean;
    hidden: boolean;
    alpha: number;
    delivering: boolean;
    waitingFor?: string;
    roomId: string;
    screen: { x: number; y: number } | null;
    /** Its home spot and the spot it is at (kind and, for desks, rank). */
    home: { kind: string; rank: number | null } | null;
    at: { kind: string; rank: number | null } | null;
    icon: string | null;
    held: string;
  }>;
  rooms(): Array<{ id: string; name: string; phase: string; light: number; lightOn: boolean; effect: string | null; rect: { x: number; y: number; w: number; h: number } }>;
  camera(): { cx: number; cy: number; zoom: number; width: number; height: number; following: string | null; minZoom: number };
  frames(): { frames: number; samples: number; mean: number; p95: number; max: number; sleeping: boolean };
  resetFrames(): void;
  selection(): Selection;
  options(): EngineOptions;
  caches(): unknown;
  /** The labels and bubbles the last frame placed over the world. */
  overlay(): Array<{ id: string; kind: string; text: string; chip: boolean }>;
  daylight(): unknown;
  /** Runs the world at a fixed hour of the day (the lighting), or back to the clock with null. */
  setHour(hour: number | null): void;
  /** Runs the world 1 to 5 times as fast as the clock (for tests that wait on the simulation). */
  setSpeed(speed: number): void;
  /** Has a character start a gathering of a kind, inviting as usual; false when it cannot now. */
  startGathering(hostId: string, kind: GatheringKind): boolean;
  engine: OfficeEngine;
}

declare global {
  interface Window {
    tavrinoOffice?: OfficeTestHook;
  }
}

class Engine implements OfficeEngine {
  private readonly ctx: CanvasRenderingContext2D;
  private readonly world: HeldHourWorld;
  private readonly wallets: WalletStore;
  private readonly socialLife: SocialLife;
  private nextHousekeeping = 0;
  private readonly camera = new Camera();
  private readonly renderer = new Renderer();
  private readonly overlay = new Overlay();
  private readonly clock: () => number;
  /** How much faster than the clock the world runs (the page's test hook only), and how far ahead it is. */
  private speed = 1;
  private ahead = 0;
  private readonly random: Random;
  private readonly keys: KeysRhythm;
  private readonly stats = new FrameStats();
  private options: EngineOptions = { ...DEFAULT_OPTIONS };
  private selection: Selection = null;
  private hovered: string | null = null;
  private followId: string | null = null;
  private pointer: { x: number; y: number } | null = null;
  private active = false;
  private destroyed = false;

  private frameHandle = 0;
  private wakeTimer: ReturnType<typeof setTimeout> | null = null;
  private lastFrame = -1;
  private stillFrames = 0;
  private sleeping = false;
  private buildingColumns = -1;
  private cameraPlaced = false;
  private userMovedCamera = false;
  private cssWidth = 0;
  private cssHeight = 0;
  private dpr = 0;
  private hiddenSince: number | null = null;

  private readonly selectListeners = new Listeners<Selection>('[mundo] erro em seleção:');
  private readonly hoverListeners = new Listeners<string | null>('[mundo] erro em hover:');
  private readonly soundListeners = new Listeners<SoundCue>('[mundo] erro em som:');
  private readonly cleanups: Array<() => void> = [];
  private lastSnapshot: Snapshot | null = null;

  constructor(
    private readonly canvas: HTMLCanvasElement,
    private readonly store: OfficeStore,
    deps: EngineDeps,
  ) {
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) throw new Error('Canvas 2D indisponível');
    this.ctx = ctx;
    this.clock = deps.now ?? (() => Date.now());
    this.random = deps.random ?? mulberry32((Date.now() ^ 0x9e3779b9) >>> 0);
    this.keys = new KeysRhythm(this.random);
    this.wallets = new WalletStore(deps.walletStorage ?? storage, this.now());
    this.world = new HeldHourWorld({ random: this.random, now: this.now(), wallets: this.wallets });
    // The gatherings draw from their own source, so a change in them does not shift the world's.
    this.socialLife = new SocialLife(this.world, this.wallets, { random: mulberry32(Math.floor(this.random() * 4294967296) ^ 0x5bd1e995) }).attach();

    this.cleanups.push(store.subscribe(() => this.onSnapshot()));
    this.cleanups.push(
      attachCameraInput(canvas, this.camera, {
        pick: (x, y) => this.pick(x, y),
        onClick: (target) => this.select(target),
        onDoubleTarget: (target) => {
          if (!target) return;
          if (target.type === 'agent') {
            this.select(target);
            this.focusAgent(target.id, { follow: true });
          } else {
            this.select(target);
            this.focusRoom(target.id);
          }
        },
        onManual: () => {
          this.followId = null;
          this.userMovedCamera = true;
          this.wakeUp();
        },
        wake: () => this.wakeUp(),
        now: () => performance.now(),
        isActive: () => this.active,
      }),
    );
    const move = (e: PointerEvent) => {
      const r = canvas.getBoundingClientRect();
      this.pointer = { x: e.clientX - r.left, y: e.clientY - r.top };
      this.wakeUp();
    };
    const leave = () => {
      this.pointer = null;
      this.wakeUp();
    };
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerleave', leave);
    this.cleanups.push(() => {
      canvas.removeEventListener('pointermove', move);
      canvas.removeEventListener('pointerleave', leave);
    });
    // Closing or reloading the page does not unmount the view: the coins are written then.
    const leaving = () => this.wallets.save(this.now());
    window.addEventListener('pagehide', leaving);
    this.cleanups.push(() => window.removeEventListener('pagehide', leaving));
    const visibility = () => this.onVisibility();
    document.addEventListener('visibilitychange', visibility);
    this.cleanups.push(() => document.removeEventListener('visibilitychange', visibility));

    this.onSnapshot();
    this.installTestHook();
    this.schedule();
  }

  // ---- snapshots and visibility -------------------------------------------------------------

  private onSnapshot(): void {
    const snapshot = this.store.get();
    if (!snapshot || snapshot === this.lastSnapshot) return;
    this.lastSnapshot = snapshot;
    try {
      this.world.applySnapshot(snapshot, this.now());
    } catch (err) {
      console.warn('[mundo] snapshot inválido ignorado', err);
    }
    this.wakeUp();
  }

  private onVisibility(): void {
    if (document.hidden) {
      this.hiddenSince = this.now();
      return;
    }
    const since = this.hiddenSince;
    this.hiddenSince = null;
    if (since !== null && this.now() - since > FAST_FORWARD_AFTER_MS) {
      this.socialLife.fastForward();
      this.world.fastForward(this.now());
      this.lastFrame = -1;
    }
    this.wakeUp();
  }

  // ---- the loop ----------------------------------------------------------------------------

  private schedule(): void {
    if (this.destroyed || this.frameHandle) return;
    this.frameHandle = requestAnimationFrame((t) => {
      this.frameHandle = 0;
      this.frame(t);
    });
  }

  wakeUp(): void {
    this.wake(0);
  }

  /**
   * Restarts the loop. `stillFrames` is where the count of still frames starts: a wake-up
   * from outside (a snapshot, the user) gives the scene the full count to start moving,
   * while the loop's own timer, which only lets the world's clock catch up, goes back to
   * sleep after one still frame instead of drawing two seconds of nothing.
   */
  private wake(stillFrames: number): void {
    if (this.destroyed) return;
    this.stillFrames = stillFrames;
    if (this.wakeTimer) {
      clearTimeout(this.wakeTimer);
      this.wakeTimer = null;
    }
    if (this.sleeping) {
      this.sleeping = false;
      this.lastFrame = -1;
    }
    this.schedule();
  }

  /** The world clock: the injected clock, ahead by what a faster world has gained on it. */
  private now(): number {
    return this.clock() + this.ahead;
  }

  private frame(t: number): void {
    const started = performance.now();
    const dt = this.lastFrame < 0 ? 1 / 60 : Math.min(0.1, Math.max(0, (t - this.lastFrame) / 1000));
    this.lastFrame = t;
    this.ahead += dt * (this.speed - 1) * 1000;
    try {
      this.step(dt * this.speed);
    } catch (err) {
      console.error('[mundo] erro no frame', err);
    }
    this.stats.record(performance.now() - started);
    if (this.shouldSleep()) {
      this.sleep();
    } else {
      this.schedule();
    }
  }

  private step(dt: number): void {
    const now = this.now();
    this.resizeIfNeeded();

    this.world.advance(dt, now);
    this.socialLife.advance(now);
    if (now >= this.nextHousekeeping) {
      this.nextHousekeeping = now + 1000;
      this.socialLife.housekeeping(now);
    }
    this.socialLife.events.deliver();
    for (const event of this.world.drainEvents()) {
      if (event.type === 'elevator-opening') this.elevatorCue(event.x, event.y);
      else if (event.type === 'coins') this.overlay.addFloating(event.characterId, event.amount, now);
      else if (event.type === 'chat') this.overlay.addChat(event.characterId, event.emoji, now);
    }

    const columns = this.world.building.columns;
    if (columns !== this.buildingColumns) {
      this.buildingColumns = columns;
      this.camera.setBuilding(columns);
      if (!this.cameraPlaced) {
        this.cameraPlaced = true;
        this.camera.overview(false, performance.now());
      } else if (!this.userMovedCamera) {
        this.camera.overview(true, performance.now());
      }
    }

    if (this.followId) {
      const c = this.world.characters.get(this.followId);
      if (c && !c.hidden) this.camera.follow(c.x, c.y - 12, dt);
      else this.followId = null;
    }
    this.camera.update(dt, performance.now());

    const drawState = {
      selection: this.selection,
      hoveredId: this.hovered,
      options: this.options,
      reducedMotion: matchMedia('(prefers-reduced-motion: reduce)').matches,
      now,
    };
    this.renderer.draw(this.ctx, this.world, this.camera, drawState);
    this.overlay.draw(this.ctx, this.world, this.camera, drawState);

    if (this.soundListeners.size) this.keysCue(now);
    this.repickHover();
    this.dropVanishedSelection();
  }

  private shouldSleep(): boolean {
    const moving =
      !this.world.isStill() || this.followId !== null || this.hovered !== null || this.camera.isAnimating() || this.effectRunning();
    if (moving) {
      this.stillFrames = 0;
      return false;
    }
    this.stillFrames++;
    return this.stillFrames >= STILL_FRAMES;
  }

  /** A room's alarm blinks and its party throws confetti until the effect ends. */
  private effectRunning(): boolean {
    const now = this.world.now;
    for (const room of this.world.rooms.values()) if (room.effect && now < room.effect.end) return true;
    return false;
  }

  private sleep(): void {
    this.sleeping = true;
    const delay = Math.max(200, Math.min(3000, this.world.nextOutingIn()));
    this.wakeTimer = setTimeout(() => {
      this.wakeTimer = null;
      this.wake(STILL_FRAMES - 1);
    }, delay);
  }

  private resizeIfNeeded(): void {
    const w = this.canvas.clientWidth;
    const h = this.canvas.clientHeight;
    const dpr = Math.max(1, Math.min(3, window.devicePixelRatio || 1));
    if (w === this.cssWidth && h === this.cssHeight && dpr === this.dpr) return;
    this.cssWidth = w;
    this.cssHeight = h;
    this.dpr = dpr;
    this.canvas.width = Math.max(1, Math.round(w * dpr));
    this.canvas.height = Math.max(1, Math.round(h * dpr));
    this.camera.setView(w, h, dpr);
  }

  // ---- sounds ------------------------------------------------------------------------------

  private inView(x: number, y: number): boolean {
    const p = this.camera.worldToScreen(x, y);
    return p.x >= 0 && p.y >= 0 && p.x <= this.camera.width && p.y <= this.camera.height;
  }

  private elevatorCue(x: number, y: number): void {
    if (!this.soundListeners.size) return;
    const p = this.camera.worldToScreen(x, y);
    const gain = (this.inView(x, y) ? 1 : 0.5) * zoomGain(this.camera.zoom);
    this.soundListeners.emit({ kind: 'elevator', gain, pan: panAt(p.x, this.camera.width) });
  }

  private keysCue(now: number): void {
    let n = 0;
    let sx = 0;
    for (const c of this.world.characters.values()) {
      if (c.pose !== 'type' || c.hidden || !this.inView(c.x, c.y)) continue;
      n++;
      sx += this.camera.worldToScreen(c.x, c.y).x;
    }
    const cue = this.keys.poll(now, n);
    if (!cue) return;
    this.soundListeners.emit({ kind: 'keys', gain: zoomGain(this.camera.zoom), pan: panAt(sx / n, this.camera.width), count: cue.count });
  }

  // ---- picking and selection ---------------------------------------------------------------

  private pick(screenX: number, screenY: number): Selection {
    const p = this.camera.screenToWorld(screenX, screenY);
    const widen = Math.max(1, 3 / this.camera.zoom);
    let best: CharacterView | null = null;
    for (const c of this.world.characters.values()) {
      if (c.hidden || c.alpha < 0.2) continue;
      const b = headBox(c);
      if (p.x < b.x0 - widen || p.x > b.x1 + widen || p.y < b.y0 - widen || p.y > b.y1 + widen) continue;
      if (!best || c.depth > best.depth) best = c;
    }
    if (best) return { type: 'agent', id: best.id };
    const tx = p.x / TILE;
    const ty = p.y / TILE;
    for (const room of this.world.rooms.values()) {
      if (room.ghost || room.phase === 'gone') continue;
      const r = room.area.rect;
      if (tx >= r.x && tx < r.x + r.w && ty >= r.y && ty < r.y + r.h) return { type: 'room', id: room.id };
    }
    return null;
  }

  private repickHover(): void {
    let hovered: string | null = null;
    if (this.pointer) {
      const target = this.pick(this.pointer.x, this.pointer.y);
      if (target?.type === 'agent') hovered = target.id;
    }
    if (hovered !== this.hovered) {
      this.hovered = hovered;
      this.hoverListeners.emit(hovered);
    }
  }

  private dropVanishedSelection(): void {
    const s = this.selection;
    if (!s) return;
    const gone = s.type === 'agent' ? !this.world.characters.has(s.id) : !this.world.rooms.has(s.id);
    if (gone) this.select(null);
  }

  select(target: Selection, options: { focus?: boolean } = {}): void {
    const same =
      (target === null && this.selection === null) ||
      (target !== null && this.selection !== null && target.type === this.selection.type && target.id === this.selection.id);
    this.selection = target;
    if (!same) this.selectListeners.emit(target);
    if (options.focus && target) {
      if (target.type === 'agent') this.focusAgent(target.id);
      else this.focusRoom(target.id);
    }
    this.wakeUp();
  }

  getSelection(): Selection {
    return this.selection;
  }

  onSelect(listener: Listener<Selection>): () => void {
    return this.selectListeners.add(listener);
  }

  onHover(listener: Listener<string | null>): () => void {
    return this.hoverListeners.add(listener);
  }

  // ---- camera ------------------------------------------------------------------------------

  focusAgent(id: string, options: { follow?: boolean } = {}): void {
    const c = this.world.characters.get(id);
    if (!c) return;
    this.camera.focusPoint(c.x, c.y - 12, performance.now());
    this.followId = options.follow || this.options.followSelected ? id : null;
    this.userMovedCamera = true;
    this.wakeUp();
  }

  focusRoom(id: string): void {
    const room = this.world.rooms.get(id);
    if (!room) return;
    this.followId = null;
    this.camera.focusRect(room.area.rect, performance.now());
    this.userMovedCamera = true;
    this.wakeUp();
  }

  overview(): void {
    this.followId = null;
    this.camera.overview(true, performance.now());
    this.wakeUp();
  }

  zoomBy(factor: number): void {
    this.followId = null;
    this.camera.zoomBy(factor, performance.now());
    this.userMovedCamera = true;
    this.wakeUp();
  }

  getOptions(): EngineOptions {
    return { ...this.options };
  }

  setOptions(patch: Partial<EngineOptions>): void {
    this.options = { ...this.options, ...patch };
    this.world.setOptions({ dayNight: this.options.dayNight, liveliness: this.options.liveliness });
    this.wakeUp();
  }

  setViewInsets(top: number, right: number, bottom: number, left: number): void {
    this.camera.setInsets(top, right, bottom, left);
    this.wakeUp();
  }

  screenPositionOf(id: string): { x: number; y: number } | null {
    const c = this.world.characters.get(id);
    if (!c || c.hidden) return null;
    const b = headBox(c);
    return this.camera.worldToScreen(c.x, b.y0);
  }

  /** Traits, coins, bonds with the colleagues present and the ledger of a character in the office. */
  social(id: string): SocialSummary | null {
    const people = [...this.world.characters.values()].map((c) => ({ id: c.id, name: c.name, seed: c.seed }));
    return socialSummary(id, {
      people,
      wallet: (who) => this.wallets.entry(who),
      activity: (who) => this.socialLife.activityOf(who),
    });
  }

  onSocialEvent(listener: Listener<unknown>): () => void {
    return this.socialLife.events.onSocialEvent(listener);
  }

  onSound(listener: Listener<SoundCue>): () => void {
    return this.soundListeners.add(listener);
  }

  setActive(active: boolean): void {
    this.active = active;
    this.wakeUp();
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    // The last seconds of coins are not left to the save throttle.
    this.wallets.save(this.now());
    this.socialLife.events.clear();
    if (this.frameHandle) cancelAnimationFrame(this.frameHandle);
    if (this.wakeTimer) clearTimeout(this.wakeTimer);
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.selectListeners.clear();
    this.hoverListeners.clear();
    this.soundListeners.clear();
    if (window.tavrinoOffice?.engine === this) delete window.tavrinoOffice;
  }

  // ---- the page's test hook ----------------------------------------------------------------

  private installTestHook(): void {
    const world: WorldView = this.world;
    window.tavrinoOffice = {
      engine: this,
      characters: () =>
        [...world.characters.values()].map((c) => ({
          id: c.id,
          name: c.name,
          kind: c.kind,
          status: c.status,
          mode: c.mode,
          pose: c.pose,
          x: c.x,
          y: c.y,
          tx: Math.floor(c.x / TILE),
          ty: Math.floor(c.y / TILE),
          seated: c.seated,
          hidden: c.hidden,
          alpha: c.alpha,
          delivering: c.delivering,
          waitingFor: c.waitingFor,
          roomId: c.roomId,
          screen: c.hidden ? null : this.camera.worldToScreen(c.x, c.y),
          home: spotInfo(this.world.actor(c.id)?.home),
          at: spotInfo(this.world.actor(c.id)?.at),
          icon: c.icon ?? null,
          held: c.held,
        })),
      rooms: () =>
        [...world.rooms.values()].map((r) => ({
          id: r.id,
          name: r.name,
          phase: r.phase,
          light: r.light,
          lightOn: r.lightOn,
          effect: r.effect ? r.effect.kind : null,
          rect: { ...r.area.rect },
        })),
      camera: () => ({
        cx: this.camera.cx,
        cy: this.camera.cy,
        zoom: this.camera.zoom,
        width: this.camera.width,
        height: this.camera.height,
        following: this.followId,
        minZoom: this.camera.minZoom(),
      }),
      frames: () => ({ ...this.stats.summary(), sleeping: this.sleeping }),
      resetFrames: () => this.stats.reset(),
      selection: () => this.selection,
      options: () => this.getOptions(),
      caches: () => this.renderer.stats(),
      overlay: () => this.overlay.placedItems(),
      daylight: () => world.daylight(),
      setSpeed: (speed) => {
        this.speed = Math.max(1, Math.min(5, speed));
        this.wakeUp();
      },
      setHour: (hour) => {
        this.world.heldHour = hour;
        this.wakeUp();
      },
      startGathering: (hostId, kind) => {
        const started = this.socialLife.startWith(hostId, kind);
        if (started) this.wakeUp();
        return started;
      },
    };
  }
}

export function createOfficeEngine(canvas: HTMLCanvasElement, store: OfficeStore, deps: EngineDeps = {}): OfficeEngine {
  return new Engine(canvas, store, deps);
}
