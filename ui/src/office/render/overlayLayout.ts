// Which texts the overlay shows and where: name labels and bubbles with their priorities,
// the compact forms at low zoom, the reduction of bubbles to chips when the view is crowded,
// and the placement that keeps them from covering each other. No canvas here: the overlay
// measures, this module decides.

import type { BubbleMode } from '../types';

export const LABEL_PRIORITY = { selected: 100, hovered: 95, waiting: 90, pilot: 50, other: 40 } as const;
export const BUBBLE_PRIORITY = { alert: 100, delivery: 90, speech: 55 } as const;

/** Labels switch to their compact form below this zoom. */
export const COMPACT_LABEL_BELOW = 2.5;
/** Everyone's label needs at least this zoom (the selected and hovered ones always show). */
export const ALL_LABELS_FROM = 0.99;
/** Speech bubbles are dropped below this zoom. */
export const SPEECH_FROM = 0.6;
/** Below this zoom bubbles are reduced to chips, keeping a few full ones. */
export const FULL_BUBBLES_FROM = 1.8;
export const MAX_FULL_BUBBLES = 4;
export const MAX_FULL_PER_ROOM = 1;

export interface LabelSubject {
  id: string;
  kind: 'main' | 'sub';
  status: string;
  waitingFor?: string;
}

/**
 * Waiting for the user: its agent asks for an answer, or it has something to be done about
 * it (a failed agent's member is idle with "Corrigir erro" to do).
 */
export function isWaiting(c: { status: string; waitingFor?: string }): boolean {
  return c.status === 'waiting' || (c.waitingFor ?? '') !== '';
}

export function labelPriority(c: LabelSubject, selectedId: string | null, hoveredId: string | null): number {
  if (c.id === selectedId) return LABEL_PRIORITY.selected;
  if (c.id === hoveredId) return LABEL_PRIORITY.hovered;
  if (isWaiting(c)) return LABEL_PRIORITY.waiting;
  if (c.kind === 'main') return LABEL_PRIORITY.pilot;
  return LABEL_PRIORITY.other;
}

export function showsLabel(id: string, selectedId: string | null, hoveredId: string | null, showNames: boolean, zoom: number): boolean {
  if (id === selectedId || id === hoveredId) return true;
  return showNames && zoom >= ALL_LABELS_FROM;
}

export function compactLabels(zoom: number): boolean {
  return zoom < COMPACT_LABEL_BELOW;
}

const WAITING_PREFIX = /^\s*precisa de voc[eê]\s*:\s*/i;

/** The text of a waiting character's alert bubble. */
export function waitingText(waitingFor: string | undefined): string {
  const text = (waitingFor ?? '').replace(WAITING_PREFIX, '').trim();
  if (!text) return 'Responder no terminal';
  const first = Array.from(text)[0]!;
  return first.toLocaleUpperCase('pt-BR') + text.slice(first.length);
}

export type BubbleKind = 'alert' | 'delivery' | 'speech';

export interface BubbleSubject {
  id: string;
  roomId: string;
  status: string;
  title: string;
  waitingFor?: string;
  delivering: boolean;
  speech?: { text: string; until: number };
}

export interface Bubble {
  id: string;
  kind: BubbleKind;
  priority: number;
  roomId: string;
  icon: string;
  /** A heading before the text ("Entregando:"), or empty. */
  lead: string;
  text: string;
}

/**
 * The bubble a character shows now, if any. A waiting character's alert comes first, then a
 * delivery, then speech. With "important", speech shows only for the selected or hovered
 * character or when the view is close enough for it to be read without crowding.
 */
export function bubbleFor(
  c: BubbleSubject,
  mode: BubbleMode,
  zoom: number,
  now: number,
  focused: boolean,
): Bubble | null {
  if (mode === 'none') return null;
  if (isWaiting(c)) {
    return { id: c.id, kind: 'alert', priority: BUBBLE_PRIORITY.alert, roomId: c.roomId, icon: '✋', lead: '', text: waitingText(c.waitingFor) };
  }
  if (c.delivering) {
    return { id: c.id, kind: 'delivery', priority: BUBBLE_PRIORITY.delivery, roomId: c.roomId, icon: '📦', lead: 'Entregando:', text: c.title || 'resultado' };
  }
  if (c.speech && c.speech.until > now && c.speech.text) {
    if (zoom < SPEECH_FROM) return null;
    if (mode === 'important' && !focused && zoom < FULL_BUBBLES_FROM) return null;
    return { id: c.id, kind: 'speech', priority: BUBBLE_PRIORITY.speech, roomId: c.roomId, icon: '', lead: '', text: c.speech.text };
  }
  return null;
}

/**
 * Which bubbles stay full: all of them from FULL_BUBBLES_FROM up; below it, in priority
 * order, at most MAX_FULL_BUBBLES and at most MAX_FULL_PER_ROOM per room, the rest chips.
 * Returns one flag per bubble, in the order given.
 */
export function fullBubbles(bubbles: readonly Pick<Bubble, 'priority' | 'roomId'>[], zoom: number): boolean[] {
  const full = bubbles.map(() => true);
  if (zoom >= FULL_BUBBLES_FROM) return full;
  const order = bubbles.map((_, i) => i).sort((a, b) => bubbles[b]!.priority - bubbles[a]!.priority || a - b);
  const perRoom = new Map<string, number>();
  let kept = 0;
  for (const i of order) {
    const room = bubbles[i]!.roomId;
    const inRoom = perRoom.get(room) ?? 0;
    if (kept < MAX_FULL_BUBBLES && inRoom < MAX_FULL_PER_ROOM) {
      kept++;
      perRoom.set(room, inRoom + 1);
    } else {
      full[i] = false;
    }
  }
  return full;
}

export type ItemKind = 'label' | BubbleKind;

export interface LayoutItem {
  kind: ItemKind;
  priority: number;
  /** Bottom centre of the item on screen. */
  x: number;
  y: number;
  w: number;
  h: number;
  /** The size of its chip form, or null when it has none (it is then skipped on collision). */
  chip: { w: number; h: number } | null;
  /** Starts as a chip (the reduction rule). */
  asChip: boolean;
}

export interface Placement {
  index: number;
  chip: boolean;
  /** Top-left and size on screen. */
  x: number;
  y: number;
  w: number;
  h: number;
}

const GAP = 2;

function hits(list: readonly Placement[], n: number, x: number, y: number, w: number, h: number): Placement | null {
  for (let k = 0; k < n; k++) {
    const p = list[k]!;
    if (x < p.x + p.w + GAP && x + w + GAP > p.x && y < p.y + p.h + GAP && y + h + GAP > p.y) return p;
  }
  return null;
}

const order: number[] = [];

/**
 * Places the first `count` items from the highest priority down. One that would overlap an
 * item already placed is shrunk to its chip, or skipped when the chip does not fit either;
 * an alert moves up above what it hits once instead, and stays there even if that is
 * crowded too. The result (in `out`, whose records are reused from frame to frame) is in
 * placing order, highest priority first; draw it backwards.
 */
export function placeItems(items: readonly LayoutItem[], count = items.length, out: Placement[] = []): Placement[] {
  // Insertion sort by priority, stable: a few dozen items, no comparator closure.
  order.length = 0;
  for (let i = 0; i < count; i++) {
    let k = order.length;
    order.push(i);
    const pr = items[i]!.priority;
    while (k > 0 && items[order[k - 1]!]!.priority < pr) {
      order[k] = order[k - 1]!;
      k--;
    }
    order[k] = i;
  }
  let n = 0;
  for (const i of order) {
    const it = items[i]!;
    let chip = it.asChip && it.chip !== null;
    let w = chip ? it.chip!.w : it.w;
    let h = chip ? it.chip!.h : it.h;
    let x = it.x - w / 2;
    let y = it.y - h;
    const hit = hits(out, n, x, y, w, h);
    if (hit) {
      if (it.kind === 'alert') {
        y = hit.y - GAP - h;
      } else if (!chip && it.chip) {
        chip = true;
        w = it.chip.w;
        h = it.chip.h;
        x = it.x - w / 2;
        y = it.y - h;
        if (hits(out, n, x, y, w, h)) continue;
      } else {
        continue;
      }
    }
    const p = out[n] ?? (out[n] = { index: 0, chip: false, x: 0, y: 0, w: 0, h: 0 });
    p.index = i;
    p.chip = chip;
    p.x = x;
    p.y = y;
    p.w = w;
    p.h = h;
    n++;
  }
  out.length = n;
  return out;
}

/** The font size (px) from `max` down to `min` at which a text of width `widthAt(px)` fits. */
export function fitFontSize(widthAt: (px: number) => number, maxWidth: number, maxHeight: number, max = 18, min = 7): number | null {
  for (let px = Math.min(max, Math.floor(maxHeight)); px >= min; px--) {
    if (widthAt(px) <= maxWidth) return px;
  }
  return null;
}

/** The floating coin text of an amount. */
export function coinText(amount: number): { text: string; color: string } {
  return amount >= 0
    ? { text: `+🪙${amount}`, color: '#ffd34d' }
    : { text: `−🪙${Math.abs(amount)}`, color: '#ff8a8a' };
}

/** Opacity of an effect banner: in over 300 ms after the start, out over the last 600 ms. */
export function bannerOpacity(now: number, start: number, end: number): number {
  if (now < start || now >= end) return 0;
  return Math.max(0, Math.min(1, (now - start) / 300, (end - now) / 600));
}
