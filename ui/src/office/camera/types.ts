// What the renderer and the overlay read of the camera. Screen positions are CSS pixels of
// the canvas; the backing store is the screen times the device pixel ratio.

export interface CameraView {
  /** World point at the centre of the view. */
  readonly cx: number;
  readonly cy: number;
  /** Screen pixels per world pixel. */
  readonly zoom: number;
  /** View size in CSS pixels. */
  readonly width: number;
  readonly height: number;
  /** Device pixel ratio (1..3). */
  readonly dpr: number;
  worldToScreen(x: number, y: number): { x: number; y: number };
  screenToWorld(x: number, y: number): { x: number; y: number };
}
