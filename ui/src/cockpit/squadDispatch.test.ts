// The pilot's squad requests: which readings of the dispatch file start a squad, and how the
// file is marked. Each case is a run of successive readings, as the cockpit's timer makes them.
import { describe, expect, it } from 'vitest';

import { decideDispatch, dispatchFilePath, dispatchToast } from './squadDispatch';

interface Reading {
  /** The file's text at this tick. */
  text: string;
  /** Whether a squad was deploying at this tick. */
  deploying?: boolean;
}

const request = (fields: Record<string, unknown>) => JSON.stringify(fields);
const pending = (timestamp: unknown, extra: Record<string, unknown> = {}) =>
  request({ squad: 'Caçador de Bugs', briefing: 'Corrija o login', status: 'pending', timestamp, ...extra });

/** Plays the readings through one cockpit's memory; gives what each tick did. */
function play(readings: readonly Reading[]): string[] {
  let last: string | null = null;
  return readings.map(({ text, deploying = false }) => {
    const decision = decideDispatch(text, last, deploying);
    if (decision.action === 'dispatch') {
      last = decision.timestamp;
      return `dispatch ${decision.timestamp}`;
    }
    return decision.action;
  });
}

describe('squad dispatch readings', () => {
  it.each<[string, Reading[], string[]]>([
    ['a pending request is dispatched once', [{ text: pending(1700000000000) }, { text: pending(1700000000000) }], ['dispatch 1700000000000', 'ignore']],
    [
      'a new timestamp is a new request',
      [{ text: pending(1) }, { text: pending(1) }, { text: pending(2) }],
      ['dispatch 1', 'ignore', 'dispatch 2'],
    ],
    [
      'a request made while deploying waits, then goes once the deploy is over',
      [{ text: pending(5), deploying: true }, { text: pending(5), deploying: true }, { text: pending(5) }, { text: pending(5) }],
      ['wait', 'wait', 'dispatch 5', 'ignore'],
    ],
    [
      'a request already handled stays handled while deploying',
      [{ text: pending(7) }, { text: pending(7), deploying: true }],
      ['dispatch 7', 'ignore'],
    ],
    ['a string timestamp counts as well', [{ text: pending('2024-05-01T10:00:00Z') }], ['dispatch 2024-05-01T10:00:00Z']],
    [
      'the file marked by this cockpit is not taken again',
      [{ text: pending(9) }, { text: pending(9, { status: 'dispatched' }) }],
      ['dispatch 9', 'ignore'],
    ],
    [
      'nothing but a pending request with a timestamp counts',
      [
        { text: '' },
        { text: '{ "status": "pending", "timestamp": 1' },
        { text: 'null' },
        { text: '[]' },
        { text: '"pending"' },
        { text: request({ status: 'pending' }) },
        { text: request({ status: 'pending', timestamp: null }) },
        { text: request({ status: 'pending', timestamp: '' }) },
        { text: request({ status: 'pending', timestamp: true }) },
        { text: request({ status: 'dispatched', timestamp: 3 }) },
        { text: request({ status: 'cancelled', timestamp: 3 }) },
        { text: request({ timestamp: 3 }) },
      ],
      Array(12).fill('ignore'),
    ],
  ])('%s', (_what, readings, actions) => {
    expect(play(readings)).toEqual(actions);
  });
});

describe('a dispatched request', () => {
  it('keeps the file as it was, with status "dispatched", indented by 2 spaces', () => {
    const original = { squad: 'Landing Page Rápida', briefing: 'Página da loja', status: 'pending', timestamp: 42, by: 'piloto' };
    const decision = decideDispatch(JSON.stringify(original), null, false);
    expect(decision).toEqual({
      action: 'dispatch',
      timestamp: '42',
      squad: 'Landing Page Rápida',
      briefing: 'Página da loja',
      contents: JSON.stringify({ ...original, status: 'dispatched' }, null, 2),
    });
    if (decision.action !== 'dispatch') return;
    expect(decision.contents.split('\n')[1]).toBe('  "squad": "Landing Page Rápida",');
  });

  it.each([
    ['no squad keeps the selected one', { briefing: 'x' }, null, 'x'],
    ['a blank squad keeps the selected one', { squad: '  ', briefing: 'x' }, null, 'x'],
    ['a squad that is not text keeps the selected one', { squad: 3, briefing: 'x' }, null, 'x'],
    ['no briefing gives an empty one', { squad: 'Cirurgião de Código' }, 'Cirurgião de Código', ''],
  ])('%s', (_what, fields, squad, briefing) => {
    const decision = decideDispatch(request({ ...fields, status: 'pending', timestamp: 1 }), null, false);
    expect(decision).toMatchObject({ action: 'dispatch', squad, briefing });
  });

  it('is found under the project folder and announced with the squad', () => {
    expect(dispatchFilePath('/home/ana/loja')).toBe('/home/ana/loja/.tavrino/squad_dispatch.json');
    expect(dispatchToast('Caçador de Bugs')).toBe('🪖 PILOTO delegou tarefa para o squad "Caçador de Bugs"!');
  });
});
