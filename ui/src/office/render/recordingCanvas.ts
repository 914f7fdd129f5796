// A canvas for the renderer's tests that draws nothing and records what it is asked to
// draw, and a camera over the whole building. Installed as the page's OffscreenCanvas so
// the renderer's cached pictures record into the same log.

import type { CameraView } from '../camera/types';

export interface RecordedCall {
  name: 'fillRect' | 'drawImage' | 'fillText';
  fillStyle: unknown;
  alpha: number;
  /** fillRect: the rectangle; drawImage: where and the image's size. */
  x: number;
  y: number;
  w: number;
  h: number;
  text?: string;
}

/** The calls recorded since the log was last emptied (`calls.length = 0`). */
export const calls: RecordedCall[] = [];

/** A 2D context that keeps its state and logs every fillRect, drawImage and fillText. */
export function recordingContext(): CanvasRenderingContext2D {
  const state: Record<string | symbol, unknown> = { globalAlpha: 1, fillStyle: '#000', font: '10px sans-serif' };
  return new Proxy(state, {
    get(target, prop) {
      if (prop in target) return target[prop];
      if (prop === 'measureText') return (t: string) => ({ width: t.length * 6 });
      if (prop === 'createRadialGradient' || prop === 'createLinearGradient') return () => ({ addColorStop() {} });
      if (prop === 'createPattern') return () => ({});
      return (...args: unknown[]) => {
        const base = { fillStyle: target.fillStyle, alpha: target.globalAlpha as number };
        if (prop === 'fillRect') {
          calls.push({ name: prop, ...base, x: args[0] as number, y: args[1] as number, w: args[2] as number, h: args[3] as number });
        } else if (prop === 'drawImage') {
          const img = args[0] as { width: number; height: number };
          calls.push({ name: prop, ...base, x: args[1] as number, y: args[2] as number, w: img.width, h: img.height });
        } else if (prop === 'fillText') {
          calls.push({ name: prop, ...base, x: args[1] as number, y: args[2] as number, w: 0, h: 0, text: String(args[0]) });
        }
      };
    },
    set(target, prop, value) {
      target[prop] = value;
      return true;
    },
  }) as unknown as CanvasRenderingContext2D;
}

export class RecordingCanvas {
  constructor(
    public width: number,
    public height: number,
  ) {}
  getContext(): CanvasRenderingContext2D {
    return recordingContext();
  }
}

/** Puts the recording canvas in place of the page's OffscreenCanvas; returns how to undo it. */
export function installRecordingCanvas(): () => void {
  (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas = RecordingCanvas;
  return () => {
    delete (globalThis as { OffscreenCanvas?: unknown }).OffscreenCanvas;
  };
}

/** A 1280×800 view of the building's middle at `zoom`. */
export function cameraAt(zoom: number): CameraView {
  return {
    cx: 384,
    cy: 232,
    zoom,
    width: 1280,
    height: 800,
    dpr: 1,
    worldToScreen: (x, y) => ({ x: (x - 384) * zoom + 640, y: (y - 232) * zoom + 400 }),
    screenToWorld: (x, y) => ({ x: (x - 640) / zoom + 384, y: (y - 400) / zoom + 232 }),
  };
}
