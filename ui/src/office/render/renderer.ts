// Draws the office world: the pre-rendered outdoor scene and building shell, each area's
// floors and walls from its own cached canvas, the wall items that change, then furniture
// and characters by depth, the light of the hour and of each team room, particles and the
// icons above heads. Everything that can be painted ahead is painted once and cached; a
// frame is mostly drawImage calls.

import type { CameraView } from '../camera/types';
import type { EngineOptions, Selection } from '../types';
import type { SocialView } from '../social/types';
import type { Area, CharacterView, Daylight, Furniture, Room, Spot, WallItem, WorldView } from '../world/types';
import { daylightAt, FIXED_HOUR } from '../world/daylight';
import { BUILDING_HEIGHT, COLUMN_TILES, TILE } from '../world/types';
import { paintArea, type AreaPicture } from './areaPainter';
import { FIGURE_ANCHOR_X, FIGURE_ANCHOR_Y, FigureCache, frameOf, type FigureKey } from './figure';
import { ARCADE_SCREEN, FurnitureSprites, type SpriteHolder } from './furniture';
import { furnitureDepth, pieceOpacity, roomShadeOpacity } from './rules';
import { IconSprites, ICON_SIZE } from './icons';
import { CarSprites, drawStreetBeyond, GRASS, grassTile, laneY, paintSlotDecoration, paintStaticBase, type StaticBase } from './outdoor';
import { SocialPainter, tvScreenOf } from './socialPainter';
import { hash2, type Surface } from './surface';
import { isDynamicWallItem, WallItemSprites, wallItemBox, windowPane } from './wallItems';
import { textCacheStats } from './text';

export interface DrawState {
  selection: Selection;
  hoveredId: string | null;
  options: EngineOptions;
  reducedMotion: boolean;
  /** 0..1, overrides the selected room's outline pulse (tests and still pictures). */
  selectedRoomPulse?: number;
  /** The world clock for this frame, ms; the world's own when absent. */
  now?: number;
}

export const SELECTED_RING = '#7fe3ff';

/** The sky behind the windows at full daylight; the hour's outside colour tints it. */
const SKY = [150, 205, 245] as const;
const HOVER_RING = '#ffffff';

/** The light of the fixed hour, used when the day-and-night cycle is switched off. */
const MIDDAY: Daylight = daylightAt(FIXED_HOUR);

interface FurnitureEntry extends SpriteHolder {
  f: Furniture;
  depth: number;
  /** A one-tile seat is drawn under its sitter, who may sit between two tiles. */
  ox: number;
  room: Room | null;
  /** Its place among its room's pieces, for the fade-in in draw order. */
  rank: number;
  /** A lounge arcade machine: which one (0 on the left, 1); -1 for anything else. */
  arcade: number;
}

interface WallEntry {
  item: WallItem;
  room: Room | null;
  area: Area;
}

interface AreaEntry {
  area: Area;
  version: number;
  pic: AreaPicture;
}

export interface RendererStats {
  figures: ReturnType<FigureCache['stats']>;
  /** Figure draws that reused the character's sprite of the frame before, without a cache lookup. */
  figureReuses: number;
  furniture: ReturnType<FurnitureSprites['stats']>;
  wallItems: ReturnType<WallItemSprites['stats']>;
  cars: ReturnType<CarSprites['stats']>;
  texts: ReturnType<typeof textCacheStats>;
  areas: number;
  baseBuilds: number;
  areaBuilds: number;
}

function byDepth(a: FurnitureEntry, b: FurnitureEntry): number {
  return a.depth - b.depth || a.f.order - b.f.order;
}

function colorKey(c: readonly number[]): string {
  return `rgb(${(c[0] ?? 0) | 0},${(c[1] ?? 0) | 0},${(c[2] ?? 0) | 0})`;
}

function isWhite(c: readonly number[]): boolean {
  return c[0]! >= 254.5 && c[1]! >= 254.5 && c[2]! >= 254.5;
}

export class Renderer {
  private readonly figures = new FigureCache(30000);
  private figureReuses = 0;
  private readonly furniture = new FurnitureSprites(4000);
  private readonly wallItems = new WallItemSprites();
  private readonly cars = new CarSprites();
  private readonly icons = new IconSprites();
  private readonly socialPainter = new SocialPainter();
  /** What the social life shows this frame, if the world has one. */
  private social: SocialView | undefined;

  private base: StaticBase | null = null;
  private baseKey = '';
  private baseBuilds = 0;
  private areaBuilds = 0;
  private readonly areaPics = new Map<string, AreaEntry>();
  private readonly slotDecor = new Map<number, { canvas: Surface; x: number; y: number }>();

  private layoutVersion = -1;
  private layoutAreas: readonly Area[] | null = null;
  private furnitureList: FurnitureEntry[] = [];
  private dynamicItems: WallEntry[] = [];
  private roomOfArea = new Map<string, Room>();
  private slotRooms: Room[] = [];
  private lounge: Area | null = null;
  /** Team-room slots without a room (world pixels), lit only by the dim light. */
  private emptyLots: Array<{ x: number; y: number; w: number; h: number }> = [];

  private grassCtx: CanvasRenderingContext2D | null = null;
  private grass: CanvasPattern | null = null;
  private skyFor: [number, number, number] = [-1, -1, -1];
  private sky = '';

  /** Each character's last frame, by id. */
  private readonly lastFrames = new Map<string, FigureKey & { sprite: Surface | null }>();

  /** Reused each frame: visible characters sorted by depth. */
  private readonly chars: CharacterView[] = [];

  draw(ctx: CanvasRenderingContext2D, world: WorldView, camera: CameraView, state: DrawState): void {
    const now = state.now ?? world.now;
    const dpr = camera.dpr || 1;
    ctx.imageSmoothingEnabled = false;
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = GRASS;
    ctx.fillRect(0, 0, camera.width, camera.height);

    this.syncLayout(world);
    this.social = (world as { socialView?: SocialView }).socialView;

    const zoom = camera.zoom;
    const origin = camera.worldToScreen(0, 0);
    const scale = dpr * zoom;
    ctx.setTransform(scale, 0, 0, scale, Math.round(origin.x * dpr), Math.round(origin.y * dpr));
    // The visible world rectangle, for culling.
    const vx0 = -origin.x / zoom;
    const vy0 = -origin.y / zoom;
    const vx1 = vx0 + camera.width / zoom;
    const vy1 = vy0 + camera.height / zoom;

    const base = this.base!;
    const baseRight = base.x + base.canvas.width;
    const baseBottom = base.y + base.canvas.height;
    const beyond = vx0 < base.x || vx1 > baseRight || vy0 < base.y || vy1 > baseBottom;
    if (beyond) {
      // The view reaches past the painted scene: more lawn, and the street goes on.
      if (this.grassCtx !== ctx) {
        this.grassCtx = ctx;
        this.grass = ctx.createPattern(grassTile() as CanvasImageSource, 'repeat');
      }
      if (this.grass) {
        ctx.fillStyle = this.grass;
        ctx.fillRect(Math.floor(vx0) - 1, Math.floor(vy0) - 1, Math.ceil(vx1 - vx0) + 2, Math.ceil(vy1 - vy0) + 2);
      }
    }
    ctx.drawImage(base.canvas as CanvasImageSource, base.x, base.y);
    if (vx0 < base.x) drawStreetBeyond(ctx, Math.floor(vx0) - 1, base.x);
    if (vx1 > baseRight) drawStreetBeyond(ctx, baseRight, Math.ceil(vx1) + 1);
    this.drawCars(ctx, world, vx0, vx1);
    this.drawSlotDecorations(ctx);

    // Floors and walls, one picture per area.
    for (const area of world.areas) {
      const pic = this.areaPicture(area, world.building.version);
      const room = this.roomOfArea.get(area.id);
      const alpha = room ? room.visibility : 1;
      if (alpha <= 0.01) continue;
      ctx.globalAlpha = alpha;
      ctx.drawImage(pic.canvas as CanvasImageSource, pic.x, pic.y);
    }
    ctx.globalAlpha = 1;

    const daylight = state.options.dayNight ? world.daylight() : MIDDAY;
    this.drawDynamicWallItems(ctx, world, daylight, now, state.reducedMotion);
    this.drawAlarmGlow(ctx, world, now, state.reducedMotion);
    this.drawByDepth(ctx, world, state, now, vx0, vy0, vx1, vy1);
    this.drawLighting(ctx, world, daylight);
    this.drawParticles(ctx, world, now, state.reducedMotion);
    if (this.social) this.socialPainter.drawEffects(ctx, world.characters, this.social.effects(now), now, state.reducedMotion);
    this.drawHeadIcons(ctx, now, state.reducedMotion);
    this.drawSelectedRoom(ctx, world, state, now, zoom);

    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
  }

  stats(): RendererStats {
    return {
      figures: this.figures.stats(),
      figureReuses: this.figureReuses,
      furniture: this.furniture.stats(),
      wallItems: this.wallItems.stats(),
      cars: this.cars.stats(),
      texts: textCacheStats(),
      areas: this.areaPics.size,
      baseBuilds: this.baseBuilds,
      areaBuilds: this.areaBuilds,
    };
  }

  // ---- layout ------------------------------------------------------------------------------

  /** Rebuilds what depends on the layout when the building changed. */
  private syncLayout(world: WorldView): void {
    this.roomOfArea.clear();
    this.slotRooms.length = 0;
    for (const room of world.rooms.values()) {
      this.roomOfArea.set(room.area.id, room);
      if (room.phase !== 'gone') this.slotRooms.push(room);
    }
    const b = world.building;
    if (b.version === this.layoutVersion && world.areas === this.layoutAreas && this.base) return;
    this.layoutVersion = b.version;
    this.layoutAreas = world.areas;

    const present = new Set<number>();
    for (const room of this.slotRooms) present.add(room.slot);
    this.emptyLots = [];
    for (let slot = 0; slot < (b.columns - 2) * 2; slot++) {
      if (present.has(slot)) continue;
      const x = (2 + Math.floor(slot / 2)) * COLUMN_TILES * TILE;
      this.emptyLots.push({ x, y: slot % 2 === 0 ? 0 : 17 * TILE, w: COLUMN_TILES * TILE, h: 12 * TILE });
    }
    const key = `${b.columns}|${[...present].sort((x, y) => x - y).join(',')}`;
    if (key !== this.baseKey || !this.base) {
      this.base = paintStaticBase(b.columns, present);
      this.baseKey = key;
      this.baseBuilds++;
    }

    const list: FurnitureEntry[] = [];
    const dyn: WallEntry[] = [];
    this.lounge = null;
    const alive = new Set<string>();
    for (const area of world.areas) {
      alive.add(area.id);
      if (area.kind === 'lounge') this.lounge = area;
      const room = this.roomOfArea.get(area.id) ?? null;
      const spots = new Map<string, Spot>();
      for (const s of area.spots) spots.set(s.id, s);
      area.furniture.forEach((f, rank) => {
        const depth = furnitureDepth(f);
        const seat = f.seatId && f.w === 1 ? spots.get(f.seatId) : undefined;
        const ox = seat ? Math.round(seat.x - (f.tx * TILE + f.dx + TILE / 2)) : 0;
        list.push({
          f, depth, ox, room, rank: area.furniture.length > 1 ? rank / (area.furniture.length - 1) : 0,
          sprite: null, state: -1, screen: undefined, frame: -1, variant: '', arcade: -1,
        });
      });
      if (area.kind === 'lounge') {
        const arcades = list.filter((e) => e.f.kind === 'arcade' && area.furniture.includes(e.f)).sort((a, b) => a.f.tx - b.f.tx);
        arcades.forEach((e, i) => {
          if (i < 2) e.arcade = i;
        });
      }
      for (const item of area.wallItems) if (isDynamicWallItem(item.kind)) dyn.push({ item, room, area });
    }
    list.sort(byDepth);
    dyn.sort((a, c) => a.item.order - c.item.order);
    this.furnitureList = list;
    this.dynamicItems = dyn;
    for (const id of this.areaPics.keys()) if (!alive.has(id)) this.areaPics.delete(id);
  }

  private areaPicture(area: Area, version: number): AreaPicture {
    const found = this.areaPics.get(area.id);
    if (found && found.area === area && found.version === version) return found.pic;
    const pic = paintArea(area, this.wallItems);
    this.areaBuilds++;
    this.areaPics.set(area.id, { area, version, pic });
    return pic;
  }

  // ---- outside -----------------------------------------------------------------------------

  private drawCars(ctx: CanvasRenderingContext2D, world: WorldView, vx0: number, vx1: number): void {
    for (const car of world.cars) {
      const sprite = this.cars.sprite(car);
      const w = sprite.width;
      const x = Math.round(car.x - w / 2);
      if (x > vx1 || x + w < vx0) continue;
      ctx.drawImage(sprite as CanvasImageSource, x, laneY(car.lane) - sprite.height + 2);
    }
  }

  private drawSlotDecorations(ctx: CanvasRenderingContext2D): void {
    for (const room of this.slotRooms) {
      let d = this.slotDecor.get(room.slot);
      if (!d) {
        d = paintSlotDecoration(room.slot);
        this.slotDecor.set(room.slot, d);
      }
      if (room.visibility <= 0.01) continue;
      ctx.globalAlpha = room.visibility;
      ctx.drawImage(d.canvas as CanvasImageSource, d.x, d.y);
    }
    ctx.globalAlpha = 1;
  }

  // ---- the building ------------------------------------------------------------------------

  private drawDynamicWallItems(ctx: CanvasRenderingContext2D, world: WorldView, daylight: Daylight, now: number, reduced: boolean): void {
    const o = daylight.outside;
    if (o[0] !== this.skyFor[0] || o[1] !== this.skyFor[1] || o[2] !== this.skyFor[2]) {
      this.skyFor = [o[0], o[1], o[2]];
      // Half the hour's own colour, half the blue sky lit by it: pale blue by day, peach at
      // dawn and dusk, deep blue at night.
      this.sky = colorKey([0.5 * o[0] + (0.5 * SKY[0] * o[0]) / 255, 0.5 * o[1] + (0.5 * SKY[1] * o[1]) / 255, 0.5 * o[2] + (0.5 * SKY[2] * o[2]) / 255]);
    }
    const sky = this.sky;
    const show = this.social?.tv() ?? null;
    const watched = show === null && this.tvWatched(world);
    const tvFrame = Math.floor(now / 260);
    for (const { item, room } of this.dynamicItems) {
      const alpha = room ? room.visibility : 1;
      if (alpha <= 0.01) continue;
      ctx.globalAlpha = alpha;
      const box = wallItemBox(item);
      if (item.kind === 'window') {
        const pane = windowPane(box);
        ctx.fillStyle = sky;
        ctx.fillRect(pane.x, pane.y, pane.w, pane.h);
        if (daylight.night > 0.5) {
          ctx.fillStyle = '#fff6d0';
          const h = hash2(Math.round(box.x), Math.round(box.y));
          ctx.fillRect(pane.x + (h % Math.max(1, pane.w - 1)), pane.y + 2, 1, 1);
          ctx.fillRect(pane.x + ((h >>> 7) % Math.max(1, pane.w - 1)), pane.y + 5, 1, 1);
        }
      }
      if (item.kind === 'tv' && show) {
        // The programme the gathering watches, over the switched-off set.
        ctx.drawImage(this.wallItems.sprite(item, 0) as CanvasImageSource, Math.round(box.x), Math.round(box.y));
        const screen = tvScreenOf(box);
        this.socialPainter.drawTv(ctx, screen.x, screen.y, show, now, reduced);
        continue;
      }
      const state = item.kind === 'tv' ? (watched ? 1 : 0) : item.state;
      const sprite = this.wallItems.sprite(item, state, tvFrame);
      ctx.drawImage(sprite as CanvasImageSource, Math.round(box.x), Math.round(box.y));
    }
    ctx.globalAlpha = 1;
  }

  /** Somebody sits in the lounge: the TV is on. */
  private tvWatched(world: WorldView): boolean {
    const a = this.lounge;
    if (!a) return false;
    const x0 = a.rect.x * TILE;
    const y0 = a.rect.y * TILE;
    const x1 = x0 + a.rect.w * TILE;
    const y1 = y0 + a.rect.h * TILE;
    for (const c of world.characters.values()) {
      if (!c.hidden && c.seated && c.x >= x0 && c.x < x1 && c.y >= y0 && c.y < y1) return true;
    }
    return false;
  }

  private drawAlarmGlow(ctx: CanvasRenderingContext2D, world: WorldView, now: number, reduced: boolean): void {
    for (const room of world.rooms.values()) {
      const e = room.effect;
      if (!e || e.kind !== 'alarm' || now < e.start || now >= e.end) continue;
      const pulse = reduced ? 0.5 : 0.5 + 0.5 * Math.sin(now / 260);
      const r = room.area.rect;
      ctx.globalAlpha = (0.1 + 0.16 * pulse) * room.visibility;
      ctx.fillStyle = '#ff2a2a';
      ctx.fillRect(r.x * TILE, (r.y + 2) * TILE, r.w * TILE, (r.h - 2) * TILE);
      ctx.globalAlpha = (0.2 + 0.25 * pulse) * room.visibility;
      ctx.fillRect(r.x * TILE + 2, (r.y + 2) * TILE, r.w * TILE - 4, 2);
      ctx.fillRect(r.x * TILE + 2, (r.y + r.h) * TILE - 2, r.w * TILE - 4, 2);
    }
    ctx.globalAlpha = 1;
  }

  private drawByDepth(
    ctx: CanvasRenderingContext2D,
    world: WorldView,
    state: DrawState,
    now: number,
    vx0: number,
    vy0: number,
    vx1: number,
    vy1: number,
  ): void {
    const chars = this.chars;
    chars.length = 0;
    for (const c of world.characters.values()) {
      if (c.hidden || c.alpha <= 0.01) continue;
      if (c.x < vx0 - 16 || c.x > vx1 + 16 || c.y < vy0 - 4 || c.y > vy1 + 40) continue;
      // Insertion by depth: a dozen people, no comparator allocations.
      let i = chars.length;
      chars.push(c);
      while (i > 0 && chars[i - 1]!.depth > c.depth) {
        chars[i] = chars[i - 1]!;
        i--;
      }
      chars[i] = c;
    }
    const list = this.furnitureList;
    let fi = 0;
    let ci = 0;
    const selectedId = state.selection?.type === 'agent' ? state.selection.id : null;
    while (fi < list.length || ci < chars.length) {
      const fe = fi < list.length ? list[fi]! : null;
      const ch = ci < chars.length ? chars[ci]! : null;
      if (fe && (!ch || fe.depth <= ch.depth)) {
        fi++;
        this.drawFurniture(ctx, fe, now, state.reducedMotion, vx0, vy0, vx1, vy1);
      } else if (ch) {
        ci++;
        this.drawCharacter(ctx, ch, ch.id === selectedId, ch.id === state.hoveredId);
      }
    }
    ctx.globalAlpha = 1;
  }

  private drawFurniture(ctx: CanvasRenderingContext2D, e: FurnitureEntry, now: number, reduced: boolean, vx0: number, vy0: number, vx1: number, vy1: number): void {
    const f = e.f;
    const x = f.tx * TILE + f.dx + e.ox;
    const y = f.ty * TILE + f.dy;
    // A sprite rises at most 48 px above its footprint and never hangs below it.
    if (x > vx1 || x + f.w * TILE < vx0 || y - 48 > vy1 || y + f.h * TILE < vy0) return;
    let alpha = 1;
    if (e.room) {
      const v = e.room.visibility;
      if (v < 1) alpha = pieceOpacity(v, e.rank);
      if (alpha <= 0.01) return;
    }
    const sprite = this.furniture.spriteOf(e, f, now);
    ctx.globalAlpha = alpha;
    ctx.drawImage(sprite.canvas as CanvasImageSource, x + sprite.ox, y + sprite.oy);
    if (e.arcade >= 0 && this.social) {
      const play = this.social.arcade(e.arcade as 0 | 1);
      if (play.active) {
        const sy = y + sprite.oy + sprite.canvas.height - ARCADE_SCREEN.fromBottom;
        this.socialPainter.drawArcade(ctx, x + sprite.ox + ARCADE_SCREEN.x, sy, e.arcade, play.since, now, reduced);
      }
    }
    if (alpha !== 1) ctx.globalAlpha = 1;
  }

  private drawCharacter(ctx: CanvasRenderingContext2D, c: CharacterView, selected: boolean, hovered: boolean): void {
    const fx = Math.round(c.x);
    const fy = Math.round(c.y);
    ctx.globalAlpha = c.alpha;
    if (selected || hovered) {
      const ring = this.icons.ring(selected ? SELECTED_RING : HOVER_RING);
      ctx.drawImage(ring as CanvasImageSource, fx - 10, fy - 4);
    } else if (!c.seated) {
      ctx.drawImage(this.icons.shadow() as CanvasImageSource, fx - 7, fy - 3);
    }
    ctx.drawImage(this.figureOf(c) as CanvasImageSource, fx - FIGURE_ANCHOR_X, fy - FIGURE_ANCHOR_Y);
  }

  /** The character's frame, found again without a key while nothing about it changed. */
  private figureOf(c: CharacterView): Surface {
    const frame = frameOf(c.pose, c.animTime);
    let k = this.lastFrames.get(c.id);
    if (!k) {
      if (this.lastFrames.size > 256) this.lastFrames.clear();
      k = { seed: c.seed, look: c.look, sub: c.kind === 'sub', pose: c.pose, facing: c.facing, frame, held: c.held, seated: c.seated, sprite: null };
      this.lastFrames.set(c.id, k);
    } else if (k.sprite && k.seed === c.seed && k.look === c.look && k.pose === c.pose && k.facing === c.facing && k.frame === frame && k.held === c.held && k.seated === c.seated && k.sub === (c.kind === 'sub')) {
      this.figureReuses++;
      return k.sprite;
    }
    k.seed = c.seed;
    k.look = c.look;
    k.sub = c.kind === 'sub';
    k.pose = c.pose;
    k.facing = c.facing;
    k.frame = frame;
    k.held = c.held;
    k.seated = c.seated;
    k.sprite = this.figures.frame(k);
    return k.sprite;
  }

  // ---- light -------------------------------------------------------------------------------

  private drawLighting(ctx: CanvasRenderingContext2D, world: WorldView, d: Daylight): void {
    const bw = world.building.columns * COLUMN_TILES * TILE;
    const bh = BUILDING_HEIGHT;
    const big = 100000;
    if (!isWhite(d.outside) || !isWhite(d.light)) {
      ctx.globalCompositeOperation = 'multiply';
      ctx.fillStyle = colorKey(d.outside);
      ctx.fillRect(-big, -big, 2 * big, big);
      ctx.fillRect(-big, bh, 2 * big, big);
      ctx.fillRect(-big, 0, big, bh);
      ctx.fillRect(bw, 0, big, bh);
      ctx.fillStyle = colorKey(d.light);
      ctx.fillRect(0, 0, bw, bh);
      if (!isWhite(d.dim)) {
        ctx.fillStyle = colorKey(d.dim);
        for (const lot of this.emptyLots) ctx.fillRect(lot.x, lot.y, lot.w, lot.h);
      }
      ctx.globalCompositeOperation = 'source-over';
    }

    // Sun shafts below the windows.
    const s = d.shaft;
    if (s.strength > 0.01) {
      ctx.fillStyle = 'rgb(255, 236, 190)';
      for (const { item, room } of this.dynamicItems) {
        if (item.kind !== 'window' || item.mount !== 'back') continue;
        const lit = room ? room.visibility : 1;
        if (lit <= 0.01) continue;
        const box = wallItemBox(item);
        const top = box.y + box.h;
        const off = s.slant * s.length;
        ctx.globalAlpha = Math.min(0.4, s.strength * 0.35) * lit;
        ctx.beginPath();
        ctx.moveTo(box.x + 2, top);
        ctx.lineTo(box.x + box.w - 2, top);
        ctx.lineTo(box.x + box.w - 2 + off, top + s.length);
        ctx.lineTo(box.x + 2 + off, top + s.length);
        ctx.closePath();
        ctx.fill();
      }
      ctx.globalAlpha = 1;
    }

    // Team rooms whose light is not fully on.
    ctx.fillStyle = 'rgb(8, 12, 36)';
    for (const room of world.rooms.values()) {
      if (room.light >= 0.999) continue;
      const shade = room.area.shade ?? room.area.rect;
      const alpha = roomShadeOpacity(room, d.night);
      if (alpha <= 0.005) continue;
      ctx.globalAlpha = alpha;
      ctx.fillRect(shade.x * TILE, shade.y * TILE, shade.w * TILE, shade.h * TILE);
    }
    ctx.globalAlpha = 1;

    // Street lamps glow at night.
    if (d.night > 0.15 && this.base) {
      ctx.globalCompositeOperation = 'lighter';
      ctx.globalAlpha = Math.min(1, d.night);
      const glow = this.icons.glow() as CanvasImageSource;
      for (const l of this.base.lamps) ctx.drawImage(glow, l.x - 32, l.y - 24);
      // Lit rooms spill light through the windows of the building's north face.
      for (const { item, room, area } of this.dynamicItems) {
        if (item.kind !== 'window' || item.mount !== 'back' || area.rect.y !== 0) continue;
        const lit = room ? room.light * room.visibility : 1;
        if (lit <= 0.05) continue;
        const box = wallItemBox(item);
        ctx.globalAlpha = Math.min(1, d.night) * lit * 0.8;
        ctx.drawImage(glow, box.x + box.w / 2 - 32, -34, 64, 40);
      }
      ctx.globalAlpha = 1;
      ctx.globalCompositeOperation = 'source-over';
    }
  }

  // ---- particles and icons -----------------------------------------------------------------

  private drawParticles(ctx: CanvasRenderingContext2D, world: WorldView, now: number, reduced: boolean): void {
    // Confetti over a room with a party: each piece falls along its own line, a pure function
    // of time, so nothing is kept between frames.
    for (const room of world.rooms.values()) {
      const e = room.effect;
      if (!e || e.kind !== 'party' || now < e.start || now >= e.end) continue;
      const r = room.area.rect;
      const x0 = r.x * TILE;
      const w = r.w * TILE;
      const y0 = (r.y + 1) * TILE;
      const h = (r.h - 1) * TILE;
      const fade = Math.min(1, (e.end - now) / 800, (now - e.start) / 300);
      ctx.globalAlpha = Math.max(0, fade) * room.visibility;
      const n = reduced ? 24 : 60;
      for (let i = 0; i < n; i++) {
        const hsh = hash2(i, 11, room.seed);
        const period = 2600 + (hsh % 1800);
        const t = reduced ? (hsh % 1000) / 1000 : ((now + (hsh >>> 3)) % period) / period;
        const sway = reduced ? 0 : Math.sin(now / 300 + i) * 4;
        const x = x0 + ((hsh >>> 8) % w) + sway;
        const y = y0 + t * h;
        ctx.drawImage(this.icons.confettiPiece(i) as CanvasImageSource, Math.round(x), Math.round(y));
      }
      // Extra confetti around the effect's own agent.
      const hero = e.agentId ? world.characters.get(e.agentId) : undefined;
      if (hero && !hero.hidden) {
        for (let i = 0; i < 14; i++) {
          const hsh = hash2(i, 13, room.seed);
          const t = reduced ? 0.5 : ((now + (hsh % 900)) % 900) / 900;
          const ang = ((hsh >>> 4) % 628) / 100;
          const dist = 6 + t * 16;
          const x = hero.x + Math.cos(ang) * dist;
          const y = hero.y - 30 + Math.sin(ang) * dist * 0.7 + t * 8;
          ctx.drawImage(this.icons.confettiPiece(i + 2) as CanvasImageSource, Math.round(x), Math.round(y));
        }
      }
    }
    ctx.globalAlpha = 1;

    // Sparkles and coins around characters showing those icons.
    for (const c of this.chars) {
      if (c.icon !== 'sparkle' && c.icon !== 'star' && c.icon !== 'trophy' && c.icon !== 'coin') continue;
      const sprite = this.icons.icon(c.icon === 'coin' ? 'coin' : 'sparkle') as CanvasImageSource;
      for (let i = 0; i < 3; i++) {
        const hsh = hash2(i, c.seed, 17);
        const t = reduced ? 0.4 : ((now + hsh % 1200) % 1200) / 1200;
        const x = c.x - 12 + ((hsh >>> 6) % 24);
        const y = c.y - 20 - t * 18;
        ctx.globalAlpha = c.alpha * (1 - t) * 0.9;
        ctx.drawImage(sprite, 0, 0, ICON_SIZE, ICON_SIZE, Math.round(x - 3), Math.round(y - 3), 6, 6);
      }
    }
    ctx.globalAlpha = 1;
  }

  private drawHeadIcons(ctx: CanvasRenderingContext2D, now: number, reduced: boolean): void {
    for (const c of this.chars) {
      if (!c.icon) continue;
      const bob = reduced ? 0 : Math.round(Math.sin(now / 320 + (c.seed & 7)) * 1.2);
      const top = c.y - (c.seated ? 29 : 33) - ICON_SIZE - 2 + bob;
      ctx.globalAlpha = c.alpha;
      ctx.drawImage(this.icons.icon(c.icon) as CanvasImageSource, Math.round(c.x - ICON_SIZE / 2), Math.round(top));
    }
    ctx.globalAlpha = 1;
  }

  private drawSelectedRoom(ctx: CanvasRenderingContext2D, world: WorldView, state: DrawState, now: number, zoom: number): void {
    const sel = state.selection;
    if (!sel || sel.type !== 'room') return;
    const room = world.rooms.get(sel.id);
    const area = room?.area ?? world.areas.find((a) => a.id === sel.id);
    if (!area) return;
    const pulse = state.selectedRoomPulse ?? (state.reducedMotion ? 1 : 0.5 + 0.5 * Math.sin(now / 450));
    const r = area.rect;
    const x = r.x * TILE;
    const y = r.y * TILE;
    const w = r.w * TILE;
    const h = r.h * TILE;
    ctx.strokeStyle = area.accent;
    // A soft halo, then the line itself: 3 screen pixels whatever the zoom.
    const halo = 8 / zoom;
    ctx.globalAlpha = 0.18 + 0.22 * pulse;
    ctx.lineWidth = halo;
    ctx.strokeRect(x + halo / 2, y + halo / 2, w - halo, h - halo);
    const lw = 3 / zoom;
    ctx.globalAlpha = 0.55 + 0.45 * pulse;
    ctx.lineWidth = lw;
    ctx.strokeRect(x + lw / 2, y + lw / 2, w - lw, h - lw);
    ctx.globalAlpha = 1;
  }
}
