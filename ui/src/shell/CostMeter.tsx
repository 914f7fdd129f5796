import { useEffect, useState } from 'react';

import {
  COST_COLOURS,
  costLevel,
  pushCostSample,
  SPARKLINE_HEIGHT,
  SPARKLINE_WIDTH,
  sparklinePoints,
} from './sparkline';

export function CostMeter({ totalCost, costLimit, costLimitEnabled }: { totalCost: number; costLimit: number; costLimitEnabled: boolean }) {
  const [samples, setSamples] = useState<readonly number[]>(() => [totalCost]);
  useEffect(() => {
    setSamples((s) => pushCostSample(s, totalCost));
  }, [totalCost]);

  const level = costLevel(totalCost, costLimit, costLimitEnabled);
  const colour = COST_COLOURS[level];
  return (
    <div className="cost-meter" data-testid="cost-meter" data-level={level}>
      <span className="header-label">CUSTO:</span>
      <svg
        className="sparkline"
        width={SPARKLINE_WIDTH}
        height={SPARKLINE_HEIGHT}
        viewBox={`0 0 ${SPARKLINE_WIDTH} ${SPARKLINE_HEIGHT}`}
        aria-hidden="true"
      >
        <line x1="0" y1="0" x2={SPARKLINE_WIDTH} y2="0" stroke={COST_COLOURS.over} strokeWidth="1" strokeDasharray="2 2" opacity="0.7" />
        <polyline points={sparklinePoints(samples, costLimit)} fill="none" stroke={colour} strokeWidth="1.5" strokeLinejoin="round" />
      </svg>
      <span
        className={`cost-chip cost-${level}${level === 'ok' ? '' : ' pulse'}`}
        style={{ color: colour, borderColor: colour }}
        data-testid="cost-chip"
        title={costLimitEnabled ? `Limite: $${costLimit.toFixed(2)}` : 'Sem limite de custo'}
      >
        ${totalCost.toFixed(3)}
      </span>
    </div>
  );
}
