import { describe, expect, it } from 'vitest';

import { applyTokenUsage, EMPTY_COST, type CostState, type TokenUsagePayload } from './costLimit';

/** Feeds events in order; returns the state and, per event, whether the agents were killed. */
function run(events: TokenUsagePayload[], limit = 1, enabled = true, from: CostState = EMPTY_COST) {
  let state = from;
  const kills: boolean[] = [];
  for (const e of events) {
    const update = applyTokenUsage(state, e, limit, enabled);
    state = update.state;
    kills.push(update.crossedLimit);
  }
  return { state, kills };
}

describe('the cost limit', () => {
  it('kills once when the total rises from 0.9 to 1.2, not again at 1.5', () => {
    const { state, kills } = run([
      { id: 'a', cost: 0.9 },
      { id: 'a', cost: 1.2 },
      { id: 'a', cost: 1.5 },
    ]);
    expect(kills).toEqual([false, true, false]);
    expect(state.total).toBeCloseTo(1.5);
  });

  it('kills again on a new crossing after the tracking was reset ("Limpar")', () => {
    const before = run([
      { id: 'a', cost: 0.9 },
      { id: 'a', cost: 1.2 },
    ]);
    expect(before.kills).toEqual([false, true]);
    const after = run([{ id: 'a', cost: 1.2 }], 1, true, EMPTY_COST);
    expect(after.kills).toEqual([true]);
  });

  it('counts the sum of all agents', () => {
    const { kills, state } = run([
      { id: 'a', cost: 0.6 },
      { id: 'b', cost: 0.3 },
      { id: 'b', cost: 0.5 },
    ]);
    expect(kills).toEqual([false, false, true]);
    expect(state.total).toBeCloseTo(1.1);
  });

  it('does not kill when the total reaches the limit without exceeding it, or when the limit is off', () => {
    expect(run([{ id: 'a', cost: 1 }]).kills).toEqual([false]);
    expect(run([{ id: 'a', cost: 5 }], 1, false).kills).toEqual([false]);
  });

  it('keeps the highest cost of an agent: 0.5 then 0.4 leaves 0.5', () => {
    const first = applyTokenUsage(EMPTY_COST, { id: 'a', cost: 0.5 }, 1, true);
    const second = applyTokenUsage(first.state, { id: 'a', cost: 0.4 }, 1, true);
    expect(second.changed).toBe(false);
    expect(second.state).toBe(first.state);
    expect(second.state.perAgent.get('a')).toBe(0.5);
    expect(second.state.total).toBe(0.5);
  });

  it.each([
    ['no id', { cost: 0.4 }, 'default', 0.4],
    ['an empty id', { id: '', cost: 0.4 }, 'default', 0.4],
    ['a negative cost', { id: 'x', cost: -2 }, 'x', undefined],
    ['a cost that is not a number', { id: 'x', cost: '3' }, 'x', undefined],
  ])('treats an event with %s sensibly', (_what, payload, key, stored) => {
    const update = applyTokenUsage(EMPTY_COST, payload as TokenUsagePayload, 1, true);
    expect(update.state.perAgent.get(key)).toBe(stored);
    expect(update.state.total).toBe(stored ?? 0);
  });
});
