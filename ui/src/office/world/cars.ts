// Traffic on the street below the building: a few cars at a time in both directions, all
// drawn from the world's random source so that a run replays exactly.

import type { Random } from '../engine/random';
import { STREET } from './geometry';
import type { Car } from './types';

const COLORS = ['#d94b4b', '#3f7fd8', '#f2f2f2', '#2b2f36', '#4cae6a', '#9aa3ad', '#f2c14e'] as const;
const MAX_CARS = 4;

export class Traffic {
  readonly cars: Car[] = [];
  private nextSpawn: [number, number] = [0, 0];

  constructor(private readonly random: Random) {
    this.nextSpawn = [this.gap(), this.gap() + 1.5];
  }

  private gap(): number {
    return 2.5 + this.random() * 7;
  }

  /** Moves the cars, lets new ones in at the edges, drops the ones that have left. */
  step(dt: number, buildingWidthPx: number): void {
    const left = -STREET.margin - 40;
    const right = buildingWidthPx + STREET.margin + 40;
    for (let i = this.cars.length - 1; i >= 0; i--) {
      const c = this.cars[i]!;
      c.x += c.direction * c.speed * dt;
      if (c.x < left || c.x > right) this.cars.splice(i, 1);
    }
    for (let l = 0; l < 2; l++) {
      const lane = l as 0 | 1;
      this.nextSpawn[lane] -= dt;
      if (this.nextSpawn[lane] > 0) continue;
      this.nextSpawn[lane] = this.gap();
      if (this.cars.length >= MAX_CARS) continue;
      const direction = lane === 0 ? 1 : -1;
      const x = direction === 1 ? left : right;
      // Keep a distance to the last car that entered the same lane.
      let tooClose = false;
      for (const c of this.cars) if (c.lane === lane && Math.abs(c.x - x) < 70) tooClose = true;
      if (tooClose) continue;
      const k = this.random();
      // Never faster than the car ahead in the lane, so that nobody drives through it.
      let speed = 38 + this.random() * 30;
      for (const c of this.cars) if (c.lane === lane) speed = Math.min(speed, c.speed);
      this.cars.push({
        x,
        lane,
        direction,
        speed,
        color: COLORS[Math.floor(this.random() * COLORS.length)] ?? COLORS[0],
        kind: k < 0.15 ? 'taxi' : k < 0.35 ? 'van' : 'sedan',
      });
    }
  }

  clear(): void {
    this.cars.length = 0;
  }
}
