// Assembles an area from positions relative to its own top-left corner, numbering every
// piece as "<area id>#<letter><n>:<kind>" (f furniture, w wall items, s spots) and mirroring
// the room left to right when asked.

import { FURNITURE, WALL_ITEMS } from './catalogue';
import { tileX, tileY } from './geometry';
import type {
  Area, AreaKind, Facing, FloorKind, Furniture, FurnitureKind, Spot, SpotKind, TileRect, Wall,
  WallItem, WallItemKind, WallStyle,
} from './types';

export interface FurnitureOptions {
  dx?: number;
  dy?: number;
  order?: number;
}

export interface SpotOptions {
  seated?: boolean;
  furniture?: Furniture;
  /** Exact position as a tile offset from the tile's own point (before mirroring). */
  ox?: number;
  oy?: number;
  depth?: number;
  group?: string;
  deskId?: string;
  rank?: number;
  side?: number;
}

const MIRROR_FACING: Record<Facing, Facing> = { up: 'up', down: 'down', left: 'right', right: 'left' };

export class AreaBuilder {
  readonly area: Area;
  private f = 0;
  private w = 0;
  private s = 0;
  private order = 0;

  constructor(
    id: string,
    kind: AreaKind,
    readonly rect: TileRect,
    accent: string,
    readonly mirror = false,
  ) {
    this.area = {
      id, kind, rect, floors: [], rugs: [], walls: [], wallItems: [], furniture: [], spots: [],
      walkable: [], blocked: [], accent, mirrored: mirror,
    };
  }

  /** Absolute x of a span starting at relative x with width w. */
  ax(x: number, w = 1): number {
    return this.rect.x + (this.mirror ? this.rect.w - x - w : x);
  }
  ay(y: number): number {
    return this.rect.y + y;
  }
  /** An absolute rectangle from a relative one. */
  r(x: number, y: number, w: number, h: number): TileRect {
    return { x: this.ax(x, w), y: this.ay(y), w, h };
  }
  face(f: Facing): Facing {
    return this.mirror ? MIRROR_FACING[f] : f;
  }

  floor(kind: FloorKind, rect: TileRect, seed: number, tints: readonly string[] = []): void {
    this.area.floors.push({ kind, rect, seed, tints });
  }
  rug(x: number, y: number, w: number, h: number, color: string, seed: number): void {
    this.area.rugs.push({ rect: this.r(x, y, w, h), color, seed });
  }
  wall(kind: Wall['kind'], x: number, y: number, w: number, h: number, style: WallStyle, doorways: Array<[number, number]> = []): void {
    const ways = doorways.map(([from, to]) => {
      // Doorways are given as relative tile spans [from, to) along the wall.
      const a = this.ax(from, to - from);
      return { from: a, to: a + (to - from) };
    });
    this.area.walls.push({ kind, rect: this.r(x, y, w, h), style, doorways: ways });
  }
  walk(x: number, y: number, w: number, h: number): void {
    this.area.walkable.push(this.r(x, y, w, h));
  }
  block(x: number, y: number, w: number, h: number): void {
    this.area.blocked.push(this.r(x, y, w, h));
  }

  furn(kind: FurnitureKind, x: number, y: number, variant?: string, opt: FurnitureOptions = {}): Furniture {
    const entry = FURNITURE[kind];
    const item: Furniture = {
      id: `${this.area.id}#f${++this.f}:${kind}`,
      kind,
      variant: variant ?? entry.variants[0]!,
      tx: this.ax(x, entry.w),
      ty: this.ay(y),
      w: entry.w,
      h: entry.h,
      dx: (this.mirror ? -1 : 1) * (opt.dx ?? 0),
      dy: opt.dy ?? 0,
      order: opt.order ?? this.order++,
      state: 0,
      areaId: this.area.id,
    };
    if (kind === 'desk' || kind === 'desk_back') item.screen = 'off';
    this.area.furniture.push(item);
    return item;
  }

  /** A wall item centred on relative x. */
  item(kind: WallItemKind, centre: number, y: number, mount: WallItem['mount'], variant?: string): WallItem {
    const entry = WALL_ITEMS[kind];
    const c = this.mirror ? this.rect.w - centre : centre;
    const item: WallItem = {
      id: `${this.area.id}#w${++this.w}:${kind}`,
      kind,
      variant: variant ?? entry.variants[0]!,
      x: this.rect.x + c - entry.width / 2,
      y: this.ay(y),
      width: entry.width,
      mount,
      order: this.order++,
      state: kind === 'light_switch' ? 1 : 0,
      areaId: this.area.id,
    };
    this.area.wallItems.push(item);
    return item;
  }

  spot(kind: SpotKind, x: number, y: number, facing: Facing, opt: SpotOptions = {}): Spot {
    const tx = this.ax(x);
    const ty = this.ay(y);
    const ox = (this.mirror ? -1 : 1) * (opt.ox ?? 0);
    const spot: Spot = {
      id: `${this.area.id}#s${++this.s}:${kind}`,
      kind,
      areaId: this.area.id,
      tx,
      ty,
      x: tileX(tx) + ox * 16,
      y: tileY(ty) + (opt.oy ?? 0) * 16,
      facing: this.face(facing),
      seated: opt.seated ?? false,
    };
    if (opt.furniture) {
      spot.furnitureId = opt.furniture.id;
      if (spot.seated) opt.furniture.seatId ??= spot.id;
    }
    if (opt.depth !== undefined) spot.depth = opt.depth;
    else if (spot.seated) spot.depth = 16 * ty + 12;
    if (opt.group !== undefined) spot.group = opt.group;
    if (opt.deskId !== undefined) spot.deskId = opt.deskId;
    if (opt.rank !== undefined) spot.rank = opt.rank;
    if (opt.side !== undefined) spot.side = opt.side;
    this.area.spots.push(spot);
    return spot;
  }

  /** A seat: the furniture and one seated spot on each of its tiles (left to right). */
  seat(kind: FurnitureKind, spotKind: SpotKind, x: number, y: number, facing: Facing, variant?: string, opt: SpotOptions = {}): Spot[] {
    const f = this.furn(kind, x, y, variant);
    const spots: Spot[] = [];
    for (let i = 0; i < f.w; i++) spots.push(this.spot(spotKind, x + i, y, facing, { ...opt, seated: true, furniture: f }));
    return spots;
  }

  /** A pair of facing places for two-person talks. */
  talk(x: number, y: number, group: string): void {
    this.spot('talk', x, y, 'right', { group, side: 0 });
    this.spot('talk', x + 1, y, 'left', { group, side: 1 });
  }
}
