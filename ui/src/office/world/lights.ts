// A room's light level right after its switch was used: fluorescent tubes flicker before
// they settle, and fade out after a brief stutter.

export const SWITCH_ON_MS = 550;
export const SWITCH_OFF_MS = 600;

/** Light level `t` ms after switching on. */
export function lightOnLevel(t: number): number {
  if (t < 0) return 0;
  if (t < 70) return 0.75;
  if (t < 160) return 0.1;
  if (t < 220) return 0.9;
  if (t < 330) return 0.25;
  if (t < 550) return 0.25 + (0.75 * (t - 330)) / 220;
  return 1;
}

/** Light level `t` ms after switching off. */
export function lightOffLevel(t: number): number {
  if (t < 0) return 1;
  if (t < 60) return 0.55;
  if (t < 120) return 0.95;
  if (t < 600) return 0.95 * (1 - (t - 120) / 480);
  return 0;
}

export function lightLevel(on: boolean, sinceSwitch: number): number {
  return on ? lightOnLevel(sinceSwitch) : lightOffLevel(sinceSwitch);
}
