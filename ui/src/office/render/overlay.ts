// The overlay: name labels, bubbles, room names, effect banners, floating coin amounts and
// chat emojis, drawn in screen space over the world. Choosing and placing them is
// overlayLayout's job; this class measures and paints.

import type { CameraView } from '../camera/types';
import type { Area, CharacterView, Room, WorldView } from '../world/types';
import { TILE } from '../world/types';
import { ICON_SIZE } from './icons';
import {
  bannerOpacity,
  bubbleFor,
  coinText,
  compactLabels,
  fitFontSize,
  fullBubbles,
  isWaiting,
  labelPriority,
  placeItems,
  showsLabel,
  type Bubble,
  type LayoutItem,
  type Placement,
} from './overlayLayout';
import type { DrawState } from './renderer';
import { emojiFont, fitText, font, textWidth } from './text';

const MAX_FLOATING = 24;
const FLOAT_MS = 1900;
const CHAT_MS = 1300;
const BUBBLE_MAX_W = 190;
const CHIP = { w: 20, h: 20 } as const;

const SHARED_PILLS: Record<string, string> = {
  reception: 'Recepção',
  restrooms: 'Banheiros',
  kitchen: 'Copa',
  lounge: 'Lounge',
};

interface Floating {
  id: string;
  amount: number;
  start: number;
}

/** What a placed item draws: a label or a bubble of a character. */
interface Entry {
  c: CharacterView;
  label: boolean;
  bubble: Bubble | null;
  compact: boolean;
}

type Ctx = CanvasRenderingContext2D;

/** A rounded rectangle path (by arcs, which every canvas has; `roundRect` is newer). */
function roundRect(ctx: Ctx, x: number, y: number, w: number, h: number, r: number): void {
  const k = Math.max(0, Math.min(r, h / 2, w / 2));
  ctx.beginPath();
  ctx.moveTo(x + k, y);
  ctx.arcTo(x + w, y, x + w, y + h, k);
  ctx.arcTo(x + w, y + h, x, y + h, k);
  ctx.arcTo(x, y + h, x, y, k);
  ctx.arcTo(x, y, x + w, y, k);
  ctx.closePath();
}

export class Overlay {
  private readonly floating: Floating[] = [];
  private readonly chats = new Map<string, { emoji: string; until: number }>();
  // Reused each frame: the records grow once and are overwritten after that.
  private readonly items: LayoutItem[] = [];
  private readonly entries: Entry[] = [];
  private readonly placed: Placement[] = [];
  private count = 0;
  private readonly bubbles: Bubble[] = [];
  private readonly bubbleChars: CharacterView[] = [];
  private readonly assigned = new Map<string, number>();
  private readonly roomOfArea = new Map<string, Room>();

  addFloating(characterId: string, amount: number, now: number): void {
    this.floating.push({ id: characterId, amount, start: now });
    if (this.floating.length > MAX_FLOATING) this.floating.splice(0, this.floating.length - MAX_FLOATING);
  }

  addChat(characterId: string, emoji: string, now: number): void {
    this.chats.set(characterId, { emoji, until: now + CHAT_MS });
  }

  /** Floating texts in flight (for tests and the test hook). */
  floatingCount(): number {
    return this.floating.length;
  }

  /** What the last frame placed (labels and bubbles with their texts), for the page's test hook. */
  placedItems(): Array<{ id: string; kind: string; text: string; chip: boolean }> {
    return this.placed.map((p) => {
      const e = this.entries[p.index]!;
      const b = e.bubble;
      const text = e.label || !b ? e.c.name : [b.icon, b.lead, b.text].filter((t) => t !== '').join(' ');
      return { id: e.c.id, kind: e.label ? 'label' : (b?.kind ?? 'label'), text, chip: p.chip };
    });
  }

  draw(ctx: Ctx, world: WorldView, camera: CameraView, state: DrawState): void {
    const now = state.now ?? world.now;
    const dpr = camera.dpr || 1;
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.globalAlpha = 1;
    ctx.globalCompositeOperation = 'source-over';
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    const zoom = camera.zoom;
    const o = camera.worldToScreen(0, 0);

    this.drawRoomTexts(ctx, world, zoom, o.x, o.y);
    this.drawCharacters(ctx, world, camera, state, now, zoom, o.x, o.y);
    this.drawBanners(ctx, world, camera, state, now, zoom, o.x, o.y);
    this.drawFloating(ctx, world, now, zoom, o.x, o.y);
    ctx.globalAlpha = 1;
  }

  // ---- rooms -------------------------------------------------------------------------------

  private drawRoomTexts(ctx: Ctx, world: WorldView, zoom: number, ox: number, oy: number): void {
    this.assigned.clear();
    for (const c of world.characters.values()) this.assigned.set(c.roomId, (this.assigned.get(c.roomId) ?? 0) + 1);
    this.roomOfArea.clear();
    for (const room of world.rooms.values()) this.roomOfArea.set(room.area.id, room);
    for (const area of world.areas) {
      const room = this.roomOfArea.get(area.id);
      if (room && (room.ghost || room.visibility < 0.05)) continue;
      const alpha = room ? room.visibility : 1;
      const sign = area.sign;
      const signH = sign ? sign.rect.h * TILE * zoom : 0;
      const text = area.kind === 'reception' ? 'Pellora' : room ? room.name : (sign?.text ?? '');
      // The name goes on the door sign when the sign is big enough and the name fits on it.
      const onSign = sign !== undefined && signH >= 14 &&
        this.drawSign(ctx, text, ox + sign.rect.x * TILE * zoom, oy + sign.rect.y * TILE * zoom, sign.rect.w * TILE * zoom, signH, alpha, room);
      if (!onSign && room) this.drawRoomPill(ctx, area, room, zoom, ox, oy, alpha);
      if (!room && zoom < 1.4) {
        const text = SHARED_PILLS[area.kind];
        if (text) {
          const cx = ox + (area.rect.x + area.rect.w / 2) * TILE * zoom;
          const cy = oy + (area.rect.y + area.rect.h / 2) * TILE * zoom;
          this.pill(ctx, text, null, cx, cy, 'rgba(20, 26, 40, 0.72)', '#e8eef8', 1);
        }
      }
    }
  }

  private drawSign(ctx: Ctx, text: string, x: number, y: number, w: number, h: number, alpha: number, room: Room | undefined): boolean {
    const size = fitFontSize((px) => textWidth(ctx, font(px, 700), text), w - 6, h - 3);
    if (size === null) return false;
    const f = font(size, 700);
    const tw = textWidth(ctx, f, text);
    ctx.globalAlpha = alpha * (room && room.light < 0.5 ? 0.6 : 1);
    ctx.font = f;
    ctx.fillStyle = room ? '#f4f8ff' : '#f6e7b8';
    ctx.fillText(text, Math.round(x + (w - tw) / 2), Math.round(y + h / 2 + 1));
    ctx.globalAlpha = 1;
    return true;
  }

  private drawRoomPill(ctx: Ctx, area: Area, room: Room, zoom: number, ox: number, oy: number, alpha: number): void {
    const cx = ox + (area.rect.x + area.rect.w / 2) * TILE * zoom;
    const north = area.rect.y < 12;
    const cy = north ? oy + area.rect.y * TILE * zoom - 10 : oy + (area.rect.y + area.rect.h) * TILE * zoom + 10;
    const n = this.assigned.get(room.id) ?? 0;
    const dim = room.light < 0.5 ? 0.55 : 1;
    this.pill(ctx, room.name, String(n), cx, cy, 'rgba(20, 26, 40, 0.82)', '#ffffff', alpha * dim, room.area.accent);
  }

  /** A rounded pill centred on (cx, cy); `badge` goes in a small circle at its end. */
  private pill(ctx: Ctx, text: string, badge: string | null, cx: number, cy: number, bg: string, fg: string, alpha: number, accent?: string): void {
    const f = font(10, 700);
    const label = fitText(ctx, f, text, 160);
    const tw = textWidth(ctx, f, label);
    const bw = badge ? textWidth(ctx, font(9, 700), badge) + 8 : 0;
    const w = tw + 14 + (accent ? 5 : 0) + (badge ? bw + 4 : 0);
    const h = 16;
    const x = Math.round(cx - w / 2);
    const y = Math.round(cy - h / 2);
    ctx.globalAlpha = alpha;
    ctx.fillStyle = bg;
    roundRect(ctx, x, y, w, h, 8);
    ctx.fill();
    if (accent) {
      ctx.fillStyle = accent;
      ctx.fillRect(x + 5, y + 5, 3, 6);
    }
    ctx.font = f;
    ctx.fillStyle = fg;
    ctx.fillText(label, x + (accent ? 12 : 7), y + h / 2 + 1);
    if (badge) {
      ctx.fillStyle = accent ?? '#38bdf8';
      roundRect(ctx, x + w - bw - 3, y + 2, bw, h - 4, 6);
      ctx.fill();
      ctx.font = font(9, 700);
      ctx.fillStyle = '#0b1020';
      ctx.fillText(badge, x + w - bw + 1, y + h / 2 + 1);
    }
    ctx.globalAlpha = 1;
  }

  // ---- characters --------------------------------------------------------------------------

  private drawCharacters(ctx: Ctx, world: WorldView, camera: CameraView, state: DrawState, now: number, zoom: number, ox: number, oy: number): void {
    const selectedId = state.selection?.type === 'agent' ? state.selection.id : null;
    const hoveredId = state.hoveredId;
    const compact = compactLabels(zoom);
    this.count = 0;
    const bubbles = this.bubbles;
    const bubbleChars = this.bubbleChars;
    bubbles.length = 0;
    bubbleChars.length = 0;
    const W = camera.width;
    const H = camera.height;

    for (const c of world.characters.values()) {
      if (c.hidden || c.alpha < 0.2) continue;
      const sx = ox + c.x * zoom;
      const sy = oy + c.y * zoom;
      if (sx < -120 || sx > W + 120 || sy < -60 || sy > H + 160) continue;
      const focused = c.id === selectedId || c.id === hoveredId;
      const b = bubbleFor(c, state.options.bubbles, zoom, now, focused);
      if (b) {
        bubbles.push(b);
        bubbleChars.push(c);
      }
      if (showsLabel(c.id, selectedId, hoveredId, state.options.showNames, zoom)) {
        const f = compact ? font(9, 600) : font(11, 700);
        const name = fitText(ctx, f, c.name, compact ? 90 : 130);
        const sub = c.kind === 'sub' ? (compact ? 18 : 22) : 0;
        const w = textWidth(ctx, f, name) + (compact ? 8 : 12) + sub;
        const h = compact ? 12 : 16;
        const above = c.seated && c.facing === 'down';
        const y = above ? this.aboveHead(c, sy, zoom) - 2 : sy + 3 + h;
        this.addItem(c, null, compact, 'label', labelPriority(c, selectedId, hoveredId), sx, y, w, h, false, false);
      }
    }

    const full = fullBubbles(bubbles, zoom);
    for (let i = 0; i < bubbles.length; i++) {
      const b = bubbles[i]!;
      const c = bubbleChars[i]!;
      const sx = ox + c.x * zoom;
      const sy = oy + c.y * zoom;
      const labelAbove = c.seated && c.facing === 'down' && showsLabel(c.id, selectedId, hoveredId, state.options.showNames, zoom);
      const bottom = this.aboveHead(c, sy, zoom) - 4 - (labelAbove ? (compact ? 14 : 18) : 0);
      const { w, h } = this.bubbleSize(ctx, b);
      this.addItem(c, b, compact, b.kind, b.priority, sx, bottom, w, h, true, !full[i]);
    }

    const placed = placeItems(this.items, this.count, this.placed);
    for (let k = placed.length - 1; k >= 0; k--) {
      const p = placed[k]!;
      const e = this.entries[p.index]!;
      if (e.label) this.drawLabel(ctx, e.c, p.x, p.y, p.w, p.h, e.compact, e.c.id === selectedId, e.c.id === hoveredId);
      else if (e.bubble) this.drawBubble(ctx, e.bubble, p.x, p.y, p.w, p.h, p.chip, now, state.reducedMotion);
    }

    // Chat emojis (not while speaking).
    for (const c of world.characters.values()) {
      if (c.hidden) continue;
      if (c.speech && c.speech.until > now) continue;
      let emoji: string | null = null;
      if (c.chat && c.chat.until > now) emoji = c.chat.emoji;
      else {
        const own = this.chats.get(c.id);
        if (own && own.until > now) emoji = own.emoji;
      }
      if (!emoji) continue;
      const sx = ox + c.x * zoom;
      const headTop = oy + (c.y - (c.seated ? 29 : 33)) * zoom;
      const size = Math.round(Math.max(12, Math.min(22, 7 * zoom)));
      ctx.font = emojiFont(size);
      ctx.fillStyle = '#ffffff';
      ctx.fillText(emoji, Math.round(sx + 4 * zoom), Math.round(headTop - size / 2));
    }
    for (const [id, chat] of this.chats) if (chat.until <= now) this.chats.delete(id);
  }

  private addItem(c: CharacterView, bubble: Bubble | null, compact: boolean, kind: LayoutItem['kind'], priority: number, x: number, y: number, w: number, h: number, chip: boolean, asChip: boolean): void {
    const n = this.count++;
    const it = this.items[n] ?? (this.items[n] = { kind, priority, x, y, w, h, chip: null, asChip });
    it.kind = kind;
    it.priority = priority;
    it.x = x;
    it.y = y;
    it.w = w;
    it.h = h;
    it.chip = chip ? CHIP : null;
    it.asChip = asChip;
    const e = this.entries[n] ?? (this.entries[n] = { c, label: false, bubble: null, compact });
    e.c = c;
    e.label = bubble === null;
    e.bubble = bubble;
    e.compact = compact;
  }

  /** Screen y just above the head, and above the icon over it when there is one. */
  private aboveHead(c: CharacterView, sy: number, zoom: number): number {
    return sy - ((c.seated ? 29 : 33) + (c.icon ? ICON_SIZE + 3 : 0)) * zoom;
  }

  private bubbleSize(ctx: Ctx, b: Bubble): { w: number; h: number } {
    const f = font(11, 600);
    const lead = b.lead ? textWidth(ctx, font(11, 800), b.lead) + 4 : 0;
    const icon = b.icon ? 18 : 0;
    const text = fitText(ctx, f, b.text, BUBBLE_MAX_W - lead - icon - 14);
    return { w: textWidth(ctx, f, text) + lead + icon + 14, h: 22 };
  }

  private drawLabel(ctx: Ctx, c: CharacterView, x: number, y: number, w: number, h: number, compact: boolean, selected: boolean, hovered: boolean): void {
    const f = compact ? font(9, 600) : font(11, 700);
    const name = fitText(ctx, f, c.name, compact ? 90 : 130);
    ctx.globalAlpha = Math.min(1, c.alpha + 0.2);
    ctx.fillStyle = selected ? 'rgba(10, 40, 60, 0.92)' : 'rgba(16, 20, 32, 0.78)';
    roundRect(ctx, Math.round(x), Math.round(y), Math.round(w), h, 5);
    ctx.fill();
    if (selected || hovered) {
      ctx.strokeStyle = selected ? '#7fe3ff' : '#ffffff';
      ctx.lineWidth = 1;
      ctx.stroke();
    }
    ctx.font = f;
    ctx.fillStyle = isWaiting(c) ? '#ffd34d' : '#ffffff';
    const tx = Math.round(x + (compact ? 4 : 6));
    ctx.fillText(name, tx, Math.round(y + h / 2 + 1));
    if (c.kind === 'sub') {
      const bx = Math.round(x + w - (compact ? 17 : 21));
      const bh = compact ? 8 : 10;
      ctx.fillStyle = '#38bdf8';
      roundRect(ctx, bx, Math.round(y + (h - bh) / 2), compact ? 14 : 17, bh, 3);
      ctx.fill();
      ctx.font = font(compact ? 6 : 7, 800);
      ctx.fillStyle = '#0b1020';
      ctx.fillText('SUB', bx + (compact ? 1.5 : 2), Math.round(y + h / 2 + 1));
    }
    ctx.globalAlpha = 1;
  }

  private drawBubble(ctx: Ctx, b: Bubble, x: number, y: number, w: number, h: number, chip: boolean, now: number, reduced: boolean): void {
    const alert = b.kind === 'alert';
    const pulse = alert && !reduced ? 0.5 + 0.5 * Math.sin(now / 220) : 1;
    const bg = alert ? `rgba(255, ${200 + Math.round(30 * pulse)}, ${50 + Math.round(40 * pulse)}, 0.97)` : b.kind === 'delivery' ? '#e9f7ff' : '#ffffff';
    const border = alert ? '#a8741a' : b.kind === 'delivery' ? '#38bdf8' : '#3a4256';
    const cx = x + w / 2;
    ctx.fillStyle = bg;
    ctx.strokeStyle = border;
    ctx.lineWidth = 1;
    if (chip) {
      ctx.beginPath();
      ctx.arc(cx, y + h / 2, w / 2, 0, Math.PI * 2);
      ctx.fill();
      ctx.stroke();
      ctx.fillStyle = '#1a2030';
      ctx.font = emojiFont(11);
      const icon = b.icon || '💬';
      ctx.fillText(icon, Math.round(cx - textWidth(ctx, emojiFont(11), icon) / 2), Math.round(y + h / 2 + 1));
      return;
    }
    const bodyH = h - 4;
    roundRect(ctx, Math.round(x), Math.round(y), Math.round(w), bodyH, 6);
    ctx.fill();
    ctx.stroke();
    // The tail pointing at the head.
    ctx.beginPath();
    ctx.moveTo(Math.round(cx - 4), Math.round(y + bodyH - 0.5));
    ctx.lineTo(Math.round(cx), Math.round(y + h));
    ctx.lineTo(Math.round(cx + 4), Math.round(y + bodyH - 0.5));
    ctx.closePath();
    ctx.fill();
    ctx.stroke();
    ctx.fillRect(Math.round(cx - 3), Math.round(y + bodyH - 2), 6, 2);
    let tx = Math.round(x + 7);
    const ty = Math.round(y + bodyH / 2 + 1);
    if (b.icon) {
      if (alert) {
        // The raised hand is yellow too: give it a light disc to stand on.
        ctx.fillStyle = '#fffdf4';
        ctx.beginPath();
        ctx.arc(tx + 6.5, ty - 0.5, 8, 0, Math.PI * 2);
        ctx.fill();
      }
      ctx.fillStyle = '#1a2030';
      ctx.font = emojiFont(11);
      ctx.fillText(b.icon, tx, ty);
      tx += 18;
    }
    ctx.fillStyle = alert ? '#3a2600' : '#1a2030';
    if (b.lead) {
      ctx.font = font(11, 800);
      ctx.fillText(b.lead, tx, ty);
      tx += textWidth(ctx, font(11, 800), b.lead) + 4;
    }
    const f = font(11, 600);
    ctx.font = f;
    ctx.fillText(fitText(ctx, f, b.text, w - (tx - x) - 7), tx, ty);
  }

  // ---- effects -----------------------------------------------------------------------------

  private drawBanners(ctx: Ctx, world: WorldView, _camera: CameraView, state: DrawState, now: number, zoom: number, ox: number, oy: number): void {
    for (const room of world.rooms.values()) {
      const e = room.effect;
      if (!e) continue;
      const opacity = bannerOpacity(now, e.start, e.end) * room.visibility;
      if (opacity <= 0.01) continue;
      const alarm = e.kind === 'alarm';
      const emoji = alarm ? '🚨' : '🎉';
      const r = room.area.rect;
      const rx = ox + r.x * TILE * zoom;
      const rw = r.w * TILE * zoom;
      const cx = rx + rw / 2;
      const age = now - e.start;
      const bounce = state.reducedMotion ? 0 : Math.max(0, 1 - age / 700) * Math.abs(Math.sin(age / 90)) * 8;
      // Over the back wall, where it hides nobody.
      const cy = oy + (r.y + 1) * TILE * zoom - bounce;
      const blink = alarm && !state.reducedMotion ? Math.floor(now / 450) % 2 === 0 : true;
      const f = font(13, 800);
      const text = e.text;
      const tw = textWidth(ctx, f, text) + 22;
      ctx.globalAlpha = opacity;
      if (rw < tw + 40) {
        // Too narrow: just the round badge.
        ctx.fillStyle = alarm ? (blink ? '#e53935' : '#9e1f1f') : '#ffd34d';
        ctx.beginPath();
        ctx.arc(cx, cy, 14, 0, Math.PI * 2);
        ctx.fill();
        ctx.strokeStyle = '#ffffff';
        ctx.lineWidth = 2;
        ctx.stroke();
        ctx.font = emojiFont(14);
        ctx.fillText(emoji, Math.round(cx - textWidth(ctx, emojiFont(14), emoji) / 2), Math.round(cy + 1));
        ctx.globalAlpha = 1;
        continue;
      }
      const w = Math.min(rw - 16, tw + 30);
      const h = 26;
      const x = Math.round(cx - w / 2);
      const y = Math.round(cy - h / 2);
      ctx.fillStyle = alarm ? (blink ? '#e53935' : '#a52222') : '#ffd34d';
      // Ribbon with notched ends.
      ctx.beginPath();
      ctx.moveTo(x - 10, y + 3);
      ctx.lineTo(x + w + 10, y + 3);
      ctx.lineTo(x + w + 4, y + h / 2 + 1);
      ctx.lineTo(x + w + 10, y + h - 1);
      ctx.lineTo(x - 10, y + h - 1);
      ctx.lineTo(x - 4, y + h / 2 + 1);
      ctx.closePath();
      ctx.globalAlpha = opacity * 0.75;
      ctx.fill();
      ctx.globalAlpha = opacity;
      roundRect(ctx, x, y, w, h, 4);
      ctx.fill();
      ctx.strokeStyle = alarm ? '#ffffff' : '#a8741a';
      ctx.lineWidth = 1.5;
      ctx.stroke();
      if (!alarm) {
        // Confetti triangles along the ribbon.
        const colors = ['#ff5f7f', '#5fe3ff', '#7fff8f', '#b98cff'];
        for (let i = 0; i < 8; i++) {
          const px = x + 6 + ((w - 12) * i) / 7;
          const py = i % 2 ? y - 4 : y + h + 2;
          const wob = state.reducedMotion ? 0 : Math.sin(now / 200 + i) * 1.5;
          ctx.fillStyle = colors[i % 4]!;
          ctx.beginPath();
          ctx.moveTo(px, py + wob);
          ctx.lineTo(px + 4, py + 1 + wob);
          ctx.lineTo(px + 1, py + 4 + wob);
          ctx.closePath();
          ctx.fill();
        }
      }
      ctx.font = emojiFont(13);
      ctx.fillText(emoji, x + 8, y + h / 2 + 1);
      ctx.font = f;
      ctx.fillStyle = alarm ? '#ffffff' : '#3a2600';
      ctx.fillText(fitText(ctx, f, text, w - 34), x + 28, y + h / 2 + 1);
      ctx.globalAlpha = 1;
    }
  }

  private drawFloating(ctx: Ctx, world: WorldView, now: number, zoom: number, ox: number, oy: number): void {
    if (!this.floating.length) return;
    // Drop the finished ones in place.
    let kept = 0;
    for (const f of this.floating) if (now - f.start < FLOAT_MS) this.floating[kept++] = f;
    this.floating.length = kept;
    const f = font(12, 800);
    for (const fl of this.floating) {
      const c = world.characters.get(fl.id);
      if (!c || c.hidden) continue;
      const t = (now - fl.start) / FLOAT_MS;
      if (t < 0) continue;
      const { text, color } = coinText(fl.amount);
      const sx = ox + c.x * zoom;
      const sy = oy + (c.y - 36) * zoom - t * 34;
      const w = textWidth(ctx, f, text);
      ctx.globalAlpha = t < 0.6 ? 1 : Math.max(0, (1 - t) / 0.4);
      ctx.font = f;
      ctx.lineWidth = 3;
      ctx.strokeStyle = 'rgba(20, 16, 10, 0.85)';
      ctx.strokeText(text, Math.round(sx - w / 2), Math.round(sy));
      ctx.fillStyle = color;
      ctx.fillText(text, Math.round(sx - w / 2), Math.round(sy));
    }
    ctx.globalAlpha = 1;
  }
}
