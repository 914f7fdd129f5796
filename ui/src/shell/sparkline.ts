// The header's cost sparkline and chip colour.

export const SPARKLINE_WIDTH = 60;
export const SPARKLINE_HEIGHT = 20;
export const SPARKLINE_SAMPLES = 40;

export type CostLevel = 'ok' | 'warning' | 'over';

export const COST_COLOURS: Record<CostLevel, string> = {
  ok: '#3fb950',
  warning: '#d29922',
  over: '#f85149',
};

/** Keeps the distinct successive totals: a repeat of the last one is not a new sample. */
export function pushCostSample(samples: readonly number[], value: number): readonly number[] {
  if (samples.length > 0 && samples[samples.length - 1] === value) return samples;
  const next = [...samples, value];
  return next.length > SPARKLINE_SAMPLES ? next.slice(next.length - SPARKLINE_SAMPLES) : next;
}

/** The polyline's points; the top edge (y = 0) is the limit. */
export function sparklinePoints(samples: readonly number[], limit: number): string {
  const n = samples.length;
  const scale = Math.max(limit, 0.001);
  return samples
    .map((value, i) => {
      const x = n === 1 ? 0 : (i / (n - 1)) * SPARKLINE_WIDTH;
      const y = SPARKLINE_HEIGHT - (value / scale) * SPARKLINE_HEIGHT;
      return `${round(x)},${round(y)}`;
    })
    .join(' ');
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

export function costLevel(cost: number, limit: number, limitEnabled: boolean): CostLevel {
  if (!limitEnabled || !(cost > 0)) return 'ok';
  if (cost >= limit) return 'over';
  if (cost >= 0.8 * limit) return 'warning';
  return 'ok';
}
