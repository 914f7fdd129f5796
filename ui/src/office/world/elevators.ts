// The reception's elevators: a door that opens while someone uses it and a little after,
// and arrivals spaced out so that a squad does not pour out of one door at once.

import type { Random } from '../engine/random';
import type { Elevator, Spot } from './types';

/** Door units per second; the door runs from 0 (shut) to 4 (open). */
export const DOOR_SPEED = 9;
export const DOOR_OPEN = 4;
/** A door counts as open from here. */
export const DOOR_OPEN_AT = 3.95;
/** How long the door stays open after its last user. */
export const DOOR_HOLD_MS = 650;
/** Time between two reserved appearances at one elevator. */
export const ARRIVAL_SPACING_MS = 520;

export function makeElevator(index: number, spot: Spot): Elevator {
  return { index, spot, opening: 0, holdUntil: 0, users: new Set(), nextFree: 0 };
}

/**
 * Moves the door for a time step. Returns true when the door started opening in this step
 * (the moment a chime or a rumble belongs to).
 */
export function stepElevator(e: Elevator, dt: number, now: number): boolean {
  if (e.users.size > 0) e.holdUntil = now + DOOR_HOLD_MS;
  const opening = e.users.size > 0 || now < e.holdUntil;
  const before = e.opening;
  if (opening) e.opening = Math.min(DOOR_OPEN, e.opening + DOOR_SPEED * dt);
  else e.opening = Math.max(0, e.opening - DOOR_SPEED * dt);
  return before === 0 && e.opening > 0;
}

export function isDoorOpen(e: Elevator): boolean {
  return e.opening >= DOOR_OPEN_AT;
}

/** The door as drawn: 0 shut … 4 open. */
export function doorState(e: Elevator): number {
  return Math.round(e.opening);
}

/** The time a new arrival may appear; the next one comes 520 ms after it. */
export function reserveArrival(e: Elevator, now: number): number {
  const at = Math.max(now, e.nextFree);
  e.nextFree = at + ARRIVAL_SPACING_MS;
  return at;
}

/** The elevator with the fewest users, ties at random. */
export function chooseElevator(list: readonly Elevator[], random: Random): Elevator | undefined {
  let best: Elevator[] = [];
  let fewest = Infinity;
  for (const e of list) {
    if (e.users.size < fewest) {
      fewest = e.users.size;
      best = [e];
    } else if (e.users.size === fewest) best.push(e);
  }
  if (best.length === 0) return undefined;
  return best[Math.min(best.length - 1, Math.floor(random() * best.length))];
}

export function resetElevator(e: Elevator): void {
  e.opening = 0;
  e.holdUntil = 0;
  e.users.clear();
  e.nextFree = 0;
}
