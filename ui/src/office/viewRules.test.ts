import { describe, expect, it } from 'vitest';

import type { AgentRecord } from '../state/preferences';
import type { SquadsMap } from '../squads';
import { buildSnapshot } from './engine/snapshot';
import { agentRows, cardInfo, cleanLog, rowCharacter, rowTooltip, statusLook, topBarCounts } from './viewRules';

const squads: SquadsMap = {
  Time: [
    { role: 'Dev', prompt: 'Implemente.' },
    { role: 'QA', prompt: '' },
  ],
};
const rec = (id: string, role: string, status: AgentRecord['status']): AgentRecord => ({ id, role, folder: '/p', status });

describe('statusLook', () => {
  it.each([
    ['working', 'Trabalhando', 'working'],
    ['done', 'Concluído', 'done'],
    ['failed', 'Falha', 'failed'],
    ['waiting', 'Aguardando', 'waiting'],
    ['idle', 'Pronto', 'idle'],
    ['offline', 'Pronto', 'idle'],
  ])('%s', (status, label, tone) => {
    expect(statusLook(status)).toEqual({ label, tone });
  });
});

describe('topBarCounts', () => {
  it('counts working and done agents', () => {
    expect(topBarCounts([rec('a', 'A', 'working'), rec('b', 'B', 'done'), rec('c', 'C', 'done'), rec('d', 'D', 'failed')])).toEqual({
      working: 1,
      done: 2,
      anyWorking: true,
    });
    expect(topBarCounts([]).anyWorking).toBe(false);
  });
});

describe('agentRows', () => {
  it.each([
    ['a role with its agent', [rec('t1', 'Dev', 'done')], false, ['done', 't1']],
    ['a role waiting for its agent during a deploy', [], true, ['waiting', 'standby_0_Dev']],
    ['a role at rest', [], false, ['idle', 'standby_0_Dev']],
  ] as const)('%s', (_, agents, isDeploying, [status, characterId]) => {
    const [first] = agentRows({ agents, squads, squad: 'Time', isDeploying });
    expect([first!.status, first!.characterId]).toEqual([status, characterId]);
  });

  it('lists the agents themselves when the squad has no roles', () => {
    const rows = agentRows({ agents: [rec('x', 'Solo', 'failed')], squads, squad: 'Outro', isDeploying: true });
    expect(rows.map((r) => [r.role, r.status, r.characterId])).toEqual([['Solo', 'failed', 'x']]);
  });

  it('tells what a click does', () => {
    expect(rowTooltip({ role: 'Dev', status: 'working' })).toBe('Clique para dar zoom no agente: Dev · Status: Trabalhando');
  });

  it('finds the character of a row by id, then agent id, then role', () => {
    const snapshot = buildSnapshot({ agents: [rec('t1', 'Dev', 'working')], squads, squad: 'Time', isDeploying: false, folder: '/p' }, 0, 1);
    expect(rowCharacter(snapshot, { key: 'k', role: 'Dev', status: 'working', characterId: 't1', agentId: 't1' })).toBe('t1');
    expect(rowCharacter(snapshot, { key: 'k', role: 'QA', status: 'idle', characterId: 'gone', agentId: null })).toBe('standby_1_QA');
    expect(rowCharacter(snapshot, { key: 'k', role: 'Nobody', status: 'idle', characterId: 'gone', agentId: null })).toBeNull();
  });
});

describe('cardInfo', () => {
  const base = { squads, squad: 'Time', folder: '/p' };
  const card = (agents: AgentRecord[], isDeploying: boolean, selectedId: string) =>
    cardInfo({ ...base, agents, isDeploying, selectedId, snapshot: buildSnapshot({ ...base, agents, isDeploying }, 0, 1) });

  it('describes a working member with its prompt', () => {
    const info = card([rec('task-1234567890abcdef-xyz', 'Dev', 'working')], false, 'task-1234567890abcdef-xyz')!;
    expect(info).toMatchObject({
      role: 'Dev',
      status: 'working',
      statusLine: 'Status: WORKING · Pasta: /p',
      idLine: 'ID: task-1234567890a',
      tokensLine: 'Tokens: 3.7k',
      stateSentence: 'Processando tarefa do squad...',
      prompt: 'Implemente.',
      logId: 'task-1234567890abcdef-xyz',
      isPilot: false,
    });
  });

  it.each([
    ['a standby role while deploying', false, 'standby_1_QA', true, 'waiting', 'Aguardando dependências ou comando de início do squad.'],
    ['a standby role at rest', false, 'standby_1_QA', false, 'idle', 'Agente em repouso/standby no escritório.'],
    ['a failed agent', true, 't1', false, 'failed', 'Agente em repouso/standby no escritório.'],
  ] as const)('%s', (_, withAgent, id, isDeploying, status, sentence) => {
    const info = card(withAgent ? [rec('t1', 'Dev', 'failed')] : [], isDeploying, id)!;
    expect([info.status, info.stateSentence]).toEqual([status, sentence]);
  });

  it('knows the pilot, and an empty prompt is no prompt', () => {
    expect(card([], false, 'pilot')).toMatchObject({ isPilot: true, role: 'Maestro / Orquestrador', tokensLine: 'Tokens: 15.0k', status: 'idle' });
    expect(card([], false, 'standby_1_QA')!.prompt).toBeNull();
  });

  it('has nothing to show for an unknown id', () => {
    expect(card([], false, 'nope')).toBeNull();
  });
});

describe('cleanLog', () => {
  it.each([
    ['colours', '\u001b[1;32mok\u001b[0m fim', 'ok fim'],
    ['a window title (OSC, ended by BEL)', '\u001b]0;título\u0007texto', 'texto'],
    ['a link (OSC, ended by ESC \\)', '\u001b]8;;http://x\u001b\\link\u001b]8;;\u001b\\', 'link'],
    ['carriage returns', 'a\r\nb\rc', 'a\nbc'],
    ['a stray escape at the end', 'fim\u001b', 'fim'],
  ])('removes %s', (_, raw, clean) => {
    expect(cleanLog(raw)).toBe(clean);
  });
});
