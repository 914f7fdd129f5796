// The office world as the renderer, the camera and the engine read it. The world module
// owns and mutates these records; everybody else treats them as read-only. Positions are
// world pixels (a tile is 16 pixels) unless a name says tiles.

import type { Look, OfficeStatus, SnapshotAgent } from '../types';
import type { SocialView } from '../social/types';

export const TILE = 16;
/** Tiles per building column. */
export const COLUMN_TILES = 16;
export const GRID_ROWS = 29;
/** The building's height in world pixels (29 rows). */
export const BUILDING_HEIGHT = GRID_ROWS * TILE;

export type Facing = 'up' | 'down' | 'left' | 'right';

/** A rectangle in tiles, absolute in the building grid (fractions allowed for rugs and items). */
export interface TileRect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type FloorKind = 'marble' | 'tile_white' | 'tile_check' | 'wood' | 'concrete';
export type WallPattern = 'plain' | 'stripes' | 'wood_panel' | 'brick' | 'tiles' | 'marble' | 'glass';

export interface WallStyle {
  base: string;
  trim: string;
  pattern: WallPattern;
  exterior: boolean;
}

export interface FloorPatch {
  kind: FloorKind;
  rect: TileRect;
  seed: number;
  /** Colours the floor is drawn in (first = main); empty = the kind's own palette. */
  tints: readonly string[];
}

export interface Rug {
  rect: TileRect;
  color: string;
  seed: number;
}

/**
 * `face`: a back wall standing up (its rect covers the rows it occupies on screen);
 * `south`: a front wall (a low strip); `cap`: a side wall (one tile wide column).
 * Doorways are openings along the wall, in absolute tiles along its long axis.
 */
export interface Wall {
  kind: 'face' | 'south' | 'cap';
  rect: TileRect;
  style: WallStyle;
  doorways: ReadonlyArray<{ from: number; to: number }>;
}

export type FurnitureKind =
  | 'desk' | 'desk_back' | 'office_chair_front' | 'office_chair' | 'bookshelf' | 'filing_cabinet'
  | 'printer' | 'trash_bin' | 'binder_shelf' | 'floor_lamp' | 'water_cooler' | 'counter_sink'
  | 'microwave' | 'fridge' | 'vending_machine' | 'cafe_table' | 'arcade' | 'sink' | 'plant_small'
  | 'plant_tall' | 'glass_partition' | 'meeting_table' | 'stool' | 'counter' | 'coffee_machine'
  | 'cafe_chair' | 'sofa' | 'armchair' | 'coffee_table' | 'pingpong_table' | 'beanbag'
  | 'toilet_stall' | 'reception_desk' | 'bench';

export type WallItemKind =
  | 'whiteboard' | 'window' | 'clock' | 'poster' | 'painting' | 'tv' | 'light_switch'
  | 'elevator' | 'door_frame' | 'sign' | 'mirror' | 'shelf_wall';

/** What a desk's monitor shows; computed by the world every frame it matters. */
export type ScreenState = 'off' | 'code' | 'idle';

export interface Furniture {
  id: string;
  kind: FurnitureKind;
  variant: string;
  /** Top-left tile of the footprint. */
  tx: number;
  ty: number;
  /** Footprint in tiles. */
  w: number;
  h: number;
  /** Pixel offsets of the drawing. */
  dx: number;
  dy: number;
  /** Draw order within the same depth. */
  order: number;
  /** The seat spot this furniture belongs to, if any. */
  seatId?: string;
  /** 0 or 1 for the two-state kinds (coffee machine in use, stall occupied). */
  state: number;
  /** Desks only. */
  screen?: ScreenState;
  /** The area it stands in. */
  areaId: string;
}

export interface WallItem {
  id: string;
  kind: WallItemKind;
  variant: string;
  /** Left tile (fractions allowed) and the wall row it hangs on. */
  x: number;
  y: number;
  width: number;
  mount: 'back' | 'front';
  order: number;
  /** light_switch: 1 on / 0 off; elevator: door state 0..4. */
  state: number;
  areaId: string;
}

export type SpotKind =
  | 'desk' | 'stool' | 'nook' | 'stand' | 'switch' | 'whiteboard' | 'window' | 'shelf'
  | 'coffee' | 'water' | 'snack' | 'fridge' | 'sink' | 'stall' | 'cafe_seat' | 'sofa'
  | 'armchair' | 'beanbag' | 'bench' | 'pingpong' | 'watch' | 'arcade' | 'talk' | 'elevator';

export interface Spot {
  id: string;
  kind: SpotKind;
  areaId: string;
  tx: number;
  ty: number;
  x: number;
  y: number;
  facing: Facing;
  seated: boolean;
  furnitureId?: string;
  /** Depth used for sorting while someone sits or stands here (else y). */
  depth?: number;
  group?: string;
  deskId?: string;
  rank?: number;
  side?: number;
}

export type AreaKind = 'reception' | 'restrooms' | 'kitchen' | 'lounge' | 'corridor' | 'team';

export interface Area {
  /** `core:recepcao`, `core:banheiros`, `core:copa`, `core:lounge`, `core:corredor` or a room id. */
  id: string;
  kind: AreaKind;
  rect: TileRect;
  floors: FloorPatch[];
  rugs: Rug[];
  walls: Wall[];
  wallItems: WallItem[];
  furniture: Furniture[];
  spots: Spot[];
  walkable: TileRect[];
  blocked: TileRect[];
  door?: TileRect;
  /** Where the room's darkness is drawn while its light is not fully on. */
  shade?: TileRect;
  /** The door sign: its text and its rectangle in tiles. */
  sign?: { text: string; rect: TileRect };
  accent: string;
  mirrored: boolean;
}

export type RoomPhase = 'building' | 'ready' | 'dismantling' | 'gone';

export interface RoomTheme {
  carpet: string;
  carpet2: string;
  wall: string;
  trim: string;
  pattern: WallPattern;
  accent: string;
  desk: 'wood' | 'white' | 'dark';
  chair: 'black' | 'blue' | 'red' | 'green' | 'gray';
}

export interface ActiveEffect {
  kind: 'alarm' | 'party';
  text: string;
  /** World clock, ms. */
  start: number;
  end: number;
  agentId?: string;
}

export interface Room {
  id: string;
  name: string;
  seed: number;
  slot: number;
  theme: RoomTheme;
  area: Area;
  phase: RoomPhase;
  phaseStart: number;
  listed: boolean;
  unlistedAt: number;
  lightOn: boolean;
  lightSwitchedAt: number;
  switchClaim?: string;
  version: number;
  ghost: boolean;
  /** 0..1, from the flicker tables; updated by `advance`. */
  light: number;
  /** 0..1: how much of the room is drawn (below 1 while building or dismantling). */
  visibility: number;
  effect?: ActiveEffect;
}

/** The poses a character can be drawn in (frame counts and durations belong to the painter). */
export type Pose =
  | 'stand' | 'walk' | 'run' | 'sit' | 'type' | 'sleep' | 'drink' | 'use' | 'raise_hand' | 'groom'
  | 'talk' | 'stretch' | 'read' | 'play' | 'wait' | 'cheer' | 'laugh' | 'game' | 'rps' | 'sulk';

export type HeldItem =
  | 'none' | 'coffee' | 'water' | 'laptop' | 'papers' | 'box' | 'book' | 'phone' | 'popcorn'
  | 'controller' | 'paddle' | 'lipstick' | 'comb' | 'rock' | 'paper' | 'scissors';

export type HeadIcon =
  | 'zzz' | 'star' | 'trophy' | 'sparkle' | 'heart' | 'coin' | 'check' | 'box' | 'coffee' | 'music'
  | 'idea' | 'hand_rock' | 'hand_paper' | 'hand_scissors';

/** What the renderer and the overlay read of a character. */
export interface CharacterView {
  id: string;
  kind: 'main' | 'sub';
  name: string;
  look: Look;
  role: string;
  title: string;
  status: OfficeStatus;
  waitingFor?: string;
  roomId: string;
  seed: number;
  /** The feet, in world pixels (lateral walking offset included). */
  x: number;
  y: number;
  facing: Facing;
  pose: Pose;
  held: HeldItem;
  /** Seconds in the current pose, for the animation frame. */
  animTime: number;
  seated: boolean;
  /** Sort depth (a seated character uses its seat's depth). */
  depth: number;
  /** 0..1 */
  alpha: number;
  /** Inside an elevator or a stall: not drawn, not pickable. */
  hidden: boolean;
  /** Mode name (`work`, `idle`, `deliver`, `leave`, `arrive`, …). */
  mode: string;
  icon?: HeadIcon;
  /** A delivery in progress: the "📦" bubble. */
  delivering: boolean;
  /** A spoken line (social life) with its end time on the world clock. */
  speech?: { text: string; until: number };
  /** A short chat emoji with its end time. */
  chat?: { emoji: string; until: number };
  /** The agent record it stands for. */
  info: SnapshotAgent;
}

export interface Elevator {
  index: number;
  spot: Spot;
  /** 0..4 */
  opening: number;
  holdUntil: number;
  users: Set<string>;
  nextFree: number;
}

export interface Car {
  /** World pixels; the car moves along x. */
  x: number;
  lane: 0 | 1;
  direction: 1 | -1;
  speed: number;
  color: string;
  kind: 'sedan' | 'van' | 'taxi';
}

export interface Daylight {
  hour: number;
  night: number;
  warm: number;
  outside: [number, number, number];
  /** Indoor light and dim colours, 0..255. */
  light: [number, number, number];
  dim: [number, number, number];
  phase: 'madrugada' | 'amanhecer' | 'dia' | 'entardecer' | 'noite';
  /** Sun shafts through windows: 0 strength when none. */
  shaft: { length: number; slant: number; strength: number };
}

/** Things that happened during an `advance`, drained by the engine each frame. */
export type WorldEvent =
  | { type: 'elevator-opening'; index: number; x: number; y: number }
  | { type: 'coins'; characterId: string; amount: number }
  | { type: 'chat'; characterId: string; emoji: string };

/** The building the renderer draws. */
export interface BuildingView {
  columns: number;
  /** Tiles. */
  width: number;
  height: number;
  /** width × height cells: 0 blocked, 1 walkable, 2 seat. */
  grid: Uint8Array;
  /** Bumped whenever the layout is rebuilt (rooms created or removed). */
  version: number;
}

/** The read-only surface of the world. */
export interface WorldView {
  readonly building: BuildingView;
  /** Shared rooms, corridor and team rooms (ghosts included) in draw order. */
  readonly areas: readonly Area[];
  readonly rooms: ReadonlyMap<string, Room>;
  readonly characters: ReadonlyMap<string, CharacterView>;
  readonly elevators: readonly Elevator[];
  readonly cars: readonly Car[];
  /** The world clock, ms since epoch. */
  readonly now: number;
  daylight(): Daylight;
  /** True when no character types, walks, runs or raises a hand. */
  isStill(): boolean;
  /** ms until the next planned outing of an idle character (Infinity when none). */
  nextOutingIn(): number;
  /** What the social life shows (TV, arcade machines, effects); undefined without one. */
  readonly socialView: SocialView | undefined;
}

export type { Look, OfficeStatus, SnapshotAgent };
