// Mouse, touch, wheel and keyboard on the office canvas, turned into camera moves, clicks
// and double clicks. The decisions that need no page (wheel units, wheel steps, keys,
// double taps) are plain functions below the listeners.

import type { Selection } from '../types';
import type { Camera } from './camera';

export interface CameraInputHooks {
  /** What lies under a canvas point (CSS pixels). */
  pick(screenX: number, screenY: number): Selection;
  onClick(target: Selection): void;
  /** A double click or double tap: a character is selected and followed, a room fitted. */
  onDoubleTarget(target: Selection): void;
  /** The user moved the camera: following stops, the engine wakes. */
  onManual(): void;
  wake(): void;
  /** Milliseconds, the camera's clock. */
  now(): number;
  /** Whether the office is the visible tab; keys are ignored while it is not. */
  isActive(): boolean;
}

/** A press moves farther than this before it is a drag rather than a click. */
const DRAG_PX = 5;
const DOUBLE_TAP_MS = 320;
const DOUBLE_TAP_PX = 24;
/** Ctrl+wheel settles on a level this long after the last turn. */
const SNAP_AFTER_MS = 180;
/** Plain wheel: one zoom level per this many pixels of scrolling. */
const WHEEL_STEP_PX = 50;
const SMOOTH_ZOOM_RATE = 0.012;
const KEY_PAN_PX = 90;
const KEY_ZOOM_IN = 1.25;

const LINE_PX = 33;
const PAGE_PX = 400;

/** A wheel delta in pixels, whatever unit the browser reported it in. */
export function wheelPixels(delta: number, deltaMode: number): number {
  if (deltaMode === 1) return delta * LINE_PX;
  if (deltaMode === 2) return delta * PAGE_PX;
  return delta;
}

/** The zoom factor of a smooth (Ctrl) wheel turn of `pixels`. */
export function smoothZoomFactor(pixels: number): number {
  return Math.exp(-SMOOTH_ZOOM_RATE * pixels);
}

/**
 * Collects plain wheel scrolling into whole zoom steps: one per 50 pixels, scrolling up
 * (negative deltas) zooming in. Turning the other way starts afresh.
 */
export class WheelSteps {
  private acc = 0;

  add(pixels: number): number {
    if (pixels === 0) return 0;
    if (Math.sign(pixels) !== Math.sign(this.acc)) this.acc = 0;
    this.acc += pixels;
    const steps = Math.trunc(this.acc / WHEEL_STEP_PX);
    this.acc -= steps * WHEEL_STEP_PX;
    return steps === 0 ? 0 : -steps;
  }
}

export type KeyAction =
  | { kind: 'pan'; dx: number; dy: number }
  | { kind: 'zoom'; factor: number }
  | { kind: 'overview' };

/** What a key does to the camera (drag deltas: the world moves, the view the other way). */
export function keyAction(key: string): KeyAction | null {
  switch (key.length === 1 ? key.toLowerCase() : key) {
    case 'ArrowLeft':
    case 'a':
      return { kind: 'pan', dx: KEY_PAN_PX, dy: 0 };
    case 'ArrowRight':
    case 'd':
      return { kind: 'pan', dx: -KEY_PAN_PX, dy: 0 };
    case 'ArrowUp':
    case 'w':
      return { kind: 'pan', dx: 0, dy: KEY_PAN_PX };
    case 'ArrowDown':
    case 's':
      return { kind: 'pan', dx: 0, dy: -KEY_PAN_PX };
    case '+':
    case '=':
      return { kind: 'zoom', factor: KEY_ZOOM_IN };
    case '-':
    case '_':
      return { kind: 'zoom', factor: 1 / KEY_ZOOM_IN };
    case '0':
      return { kind: 'overview' };
    default:
      return null;
  }
}

export interface Tap {
  x: number;
  y: number;
  at: number;
}

/** Two taps make a double tap when close in time and place. */
export function isDoubleTap(previous: Tap | null, tap: Tap): boolean {
  return previous !== null && tap.at - previous.at <= DOUBLE_TAP_MS && Math.hypot(tap.x - previous.x, tap.y - previous.y) <= DOUBLE_TAP_PX;
}

/** True when keys typed there are text: a field, an editable element or a terminal. */
export function isTextTarget(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
  if (el.classList.contains('xterm-helper-textarea')) return true;
  return (el as HTMLElement).isContentEditable === true || el.closest('[contenteditable=""], [contenteditable="true"]') !== null;
}

function dialogOpen(): boolean {
  return document.querySelector('[role="dialog"], [aria-modal="true"]') !== null;
}

interface Point {
  x: number;
  y: number;
}

export function attachCameraInput(canvas: HTMLCanvasElement, camera: Camera, hooks: CameraInputHooks): () => void {
  const pointers = new Map<number, Point>();
  let press: { id: number; start: Point; last: Point; dragging: boolean; type: string } | null = null;
  let pinch: { mid: Point; dist: number } | null = null;
  /** After a pinch, the fingers left on the glass neither drag nor click. */
  let gestureSpent = false;
  let lastTap: Tap | null = null;
  /** How the last press ended, so that the browser's own dblclick is only taken after two mouse clicks. */
  let lastPress: { type: string; click: boolean } = { type: 'mouse', click: false };
  let snapTimer: ReturnType<typeof setTimeout> | null = null;
  const wheelSteps = new WheelSteps();

  canvas.style.touchAction = 'none';
  canvas.style.cursor = 'grab';

  const local = (e: { clientX: number; clientY: number }): Point => {
    const r = canvas.getBoundingClientRect();
    return { x: e.clientX - r.left, y: e.clientY - r.top };
  };

  const setCursor = (cursor: string) => {
    if (canvas.style.cursor !== cursor) canvas.style.cursor = cursor;
  };

  const hoverCursor = (p: Point) => {
    setCursor(hooks.pick(p.x, p.y)?.type === 'agent' ? 'pointer' : 'grab');
  };

  const pinchOf = (): { mid: Point; dist: number } | null => {
    const [a, b] = [...pointers.values()];
    if (!a || !b) return null;
    return { mid: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }, dist: Math.max(1, Math.hypot(a.x - b.x, a.y - b.y)) };
  };

  const onPointerDown = (e: PointerEvent) => {
    if (e.pointerType === 'mouse' && e.button !== 0) return;
    const p = local(e);
    pointers.set(e.pointerId, p);
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // A pointer that is already gone cannot be captured; the move events still come.
    }
    if (pointers.size === 1) {
      gestureSpent = false;
      press = { id: e.pointerId, start: p, last: p, dragging: false, type: e.pointerType };
    } else if (pointers.size === 2) {
      press = null;
      gestureSpent = true;
      pinch = pinchOf();
      hooks.onManual();
    }
  };

  const onPointerMove = (e: PointerEvent) => {
    const p = local(e);
    if (!pointers.has(e.pointerId)) {
      if (e.pointerType === 'mouse') hoverCursor(p);
      return;
    }
    pointers.set(e.pointerId, p);
    if (pinch && pointers.size >= 2) {
      const next = pinchOf();
      if (!next) return;
      camera.panBy(next.mid.x - pinch.mid.x, next.mid.y - pinch.mid.y);
      camera.zoomAt(next.mid.x, next.mid.y, next.dist / pinch.dist, false);
      pinch = next;
      hooks.wake();
      return;
    }
    if (!press || press.id !== e.pointerId || gestureSpent) return;
    if (!press.dragging && Math.hypot(p.x - press.start.x, p.y - press.start.y) > DRAG_PX) {
      press.dragging = true;
      setCursor('grabbing');
      hooks.onManual();
    }
    if (press.dragging) {
      camera.panBy(p.x - press.last.x, p.y - press.last.y);
      hooks.wake();
    }
    press.last = p;
  };

  const onPointerUp = (e: PointerEvent) => {
    if (!pointers.has(e.pointerId)) return;
    const p = local(e);
    pointers.delete(e.pointerId);
    if (pinch) {
      if (pointers.size < 2) {
        camera.snapAt(pinch.mid.x, pinch.mid.y, hooks.now());
        pinch = null;
        hooks.wake();
      }
      return;
    }
    const ended = press;
    press = null;
    if (!ended || ended.id !== e.pointerId) return;
    lastPress = { type: ended.type, click: !ended.dragging && !gestureSpent && e.type !== 'pointercancel' };
    if (!lastPress.click) {
      if (ended.type === 'mouse') hoverCursor(p);
      return;
    }
    const target = hooks.pick(p.x, p.y);
    hooks.onClick(target);
    if (ended.type !== 'mouse') {
      const tap = { x: p.x, y: p.y, at: hooks.now() };
      if (isDoubleTap(lastTap, tap)) {
        lastTap = null;
        hooks.onDoubleTarget(target);
      } else {
        lastTap = tap;
      }
    }
    hooks.wake();
  };

  const onDoubleClick = (e: MouseEvent) => {
    // Touch has its own double tap above; a drag ending in a click is no double click.
    if (lastPress.type !== 'mouse' || !lastPress.click) return;
    const p = local(e);
    hooks.onDoubleTarget(hooks.pick(p.x, p.y));
    hooks.wake();
  };

  const onPointerLeave = () => {
    if (!press) setCursor('grab');
  };

  const onWheel = (e: WheelEvent) => {
    e.preventDefault();
    const p = local(e);
    const pixels = wheelPixels(e.deltaY, e.deltaMode);
    hooks.onManual();
    if (e.ctrlKey) {
      camera.zoomAt(p.x, p.y, smoothZoomFactor(pixels), false);
      if (snapTimer) clearTimeout(snapTimer);
      snapTimer = setTimeout(() => {
        snapTimer = null;
        camera.snapAt(p.x, p.y, hooks.now());
        hooks.wake();
      }, SNAP_AFTER_MS);
    } else {
      const steps = wheelSteps.add(pixels);
      if (steps !== 0) camera.stepAt(p.x, p.y, steps, hooks.now());
    }
    hooks.wake();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (!hooks.isActive() || e.defaultPrevented) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (isTextTarget(e.target instanceof Element ? e.target : null) || isTextTarget(document.activeElement)) return;
    if (dialogOpen()) return;
    const action = keyAction(e.key);
    // Shift is only allowed where a layout needs it to type the key ("+", "_").
    if (!action || (e.shiftKey && action.kind !== 'zoom')) return;
    e.preventDefault();
    hooks.onManual();
    const now = hooks.now();
    if (action.kind === 'pan') camera.panBy(action.dx, action.dy);
    else if (action.kind === 'zoom') camera.zoomBy(action.factor, now);
    else camera.overview(true, now);
    hooks.wake();
  };

  canvas.addEventListener('pointerdown', onPointerDown);
  canvas.addEventListener('pointermove', onPointerMove);
  canvas.addEventListener('pointerup', onPointerUp);
  canvas.addEventListener('pointercancel', onPointerUp);
  canvas.addEventListener('pointerleave', onPointerLeave);
  canvas.addEventListener('dblclick', onDoubleClick);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('keydown', onKeyDown);

  return () => {
    if (snapTimer) clearTimeout(snapTimer);
    snapTimer = null;
    canvas.removeEventListener('pointerdown', onPointerDown);
    canvas.removeEventListener('pointermove', onPointerMove);
    canvas.removeEventListener('pointerup', onPointerUp);
    canvas.removeEventListener('pointercancel', onPointerUp);
    canvas.removeEventListener('pointerleave', onPointerLeave);
    canvas.removeEventListener('dblclick', onDoubleClick);
    canvas.removeEventListener('wheel', onWheel);
    window.removeEventListener('keydown', onKeyDown);
  };
}
