// The renderer's small rules, kept apart from the canvas so that they can be checked alone.

import type { Furniture, Room } from '../world/types';
import { TILE } from '../world/types';
import { SEAT_KINDS } from './furniture';

/** How dark a team room is drawn over its shade rectangle (0 = not at all). */
export function roomShadeOpacity(room: Pick<Room, 'light' | 'phase' | 'visibility'>, night: number): number {
  if (room.light >= 0.999) return 0;
  const base = room.phase === 'building' ? 0.5 : 0.74;
  return Math.max(0, Math.min(1, (1 - room.light) * (base + 0.1 * night) * room.visibility));
}

/** Seats whose backrest faces the viewer (the sitter faces up, away from us). */
export function backSeen(f: Pick<Furniture, 'kind' | 'variant'>): boolean {
  return f.kind === 'office_chair_front' || ((f.kind === 'cafe_chair' || f.kind === 'armchair' || f.kind === 'sofa') && f.variant === 'up');
}

/**
 * The depth a piece is sorted by against characters (whose depth is their feet, or their
 * seat's depth, 16·row + 12, when seated). Seats go behind whoever sits on them, except
 * those seen from behind, whose backs cover the sitter's hips; everything else by its base
 * line.
 */
export function furnitureDepth(f: Pick<Furniture, 'kind' | 'variant' | 'ty' | 'h' | 'dy'>): number {
  if (SEAT_KINDS.has(f.kind)) return backSeen(f) ? f.ty * TILE + 13 : f.ty * TILE + f.dy + 1;
  return (f.ty + f.h) * TILE + f.dy;
}

/**
 * Opacity of a room's piece while the room is built or taken down: the pieces come in in
 * their draw order, each fading over 0.4 of the room's visibility. `rank` is 0..1.
 */
export function pieceOpacity(visibility: number, rank: number): number {
  if (visibility >= 1) return 1;
  return Math.max(0, Math.min(1, (visibility - rank * 0.6) / 0.4));
}
