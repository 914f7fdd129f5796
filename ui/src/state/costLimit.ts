// The session's cost: the highest cumulative cost each agent has reported, summed. Agents
// report cumulative figures, possibly repeated or out of order, so only a rise counts;
// the agents are stopped once each time the total goes from at-or-under the limit to over it.
import type { EventMap } from '../bridge';

/** What the limit reads of a `token-usage` event: whose cost, and how much so far. */
export type TokenUsagePayload = Pick<EventMap['token-usage'], 'id' | 'cost'>;

export interface CostState {
  /** Agent id -> highest cost seen (USD). */
  readonly perAgent: ReadonlyMap<string, number>;
  readonly total: number;
}

export const EMPTY_COST: CostState = { perAgent: new Map(), total: 0 };

export interface CostUpdate {
  state: CostState;
  /** False when the event raised nobody's cost; `state` is then the old one. */
  changed: boolean;
  /** True exactly when this event took the total across the limit. */
  crossedLimit: boolean;
}

export function applyTokenUsage(
  state: CostState,
  payload: TokenUsagePayload | null | undefined,
  limit: number,
  limitEnabled: boolean,
): CostUpdate {
  const id = typeof payload?.id === 'string' && payload.id !== '' ? payload.id : 'default';
  const raw = typeof payload?.cost === 'number' && Number.isFinite(payload.cost) ? payload.cost : 0;
  const cost = Math.max(0, raw);
  // An agent never seen counts as 0: a first report of 0 changes nothing.
  if (cost <= (state.perAgent.get(id) ?? 0)) return { state, changed: false, crossedLimit: false };
  const perAgent = new Map(state.perAgent);
  perAgent.set(id, cost);
  let total = 0;
  for (const value of perAgent.values()) total += value;
  const crossedLimit = limitEnabled && total > limit && state.total <= limit;
  return { state: { perAgent, total }, changed: true, crossedLimit };
}
