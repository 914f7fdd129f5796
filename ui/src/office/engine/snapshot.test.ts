import { describe, expect, it } from 'vitest';

import type { AgentRecord } from '../../state/preferences';
import type { SquadsMap } from '../../squads';
import { buildSnapshot, type SnapshotInput } from './snapshot';
import { fnv1a } from './random';

const NOW = 1_700_000_000_000;
const squads: SquadsMap = {
  Caça_Bugs: [
    { role: 'Investigador', prompt: 'Ache o bug.' },
    { role: 'Corretor', prompt: 'Corrija.' },
    { role: 'Revisor', prompt: 'Revise.' },
  ],
};

function input(patch: Partial<SnapshotInput> = {}): SnapshotInput {
  return { agents: [], squad: '', squads, isDeploying: false, folder: '', ...patch };
}
const agent = (id: string, role: string, status: AgentRecord['status']): AgentRecord => ({ id, role, folder: '/p', status });

describe('buildSnapshot: the room', () => {
  it.each([
    ['no squad, no folder', input(), { id: '/workspace', name: 'TAVRINO', seed: fnv1a('tavrino') }],
    ['a squad and a folder', input({ squad: 'Caça_Bugs', folder: '/p' }), { id: '/p', name: 'CAÇA BUGS', seed: fnv1a('Caça_Bugs') }],
  ])('%s', (_, given, room) => {
    const snap = buildSnapshot(given, NOW, 3);
    expect(snap.rooms).toEqual([{ ...room, path: room.id, slot: 0, createdAt: NOW }]);
    expect(snap.rev).toBe(3);
    expect(snap.meta).toEqual({
      demo: false,
      sources: [{ label: 'Tavrino Runner', path: room.id, sessions: snap.agents.length, ok: true }],
      startedAt: NOW - 120000,
      version: '0.4.0',
    });
  });

  it.each([
    ['a failure among done agents', ['done', 'failed'], { kind: 'alarm', text: 'Falha detectada no squad!', at: NOW - 1000, until: NOW + 30000 }],
    ['every agent done', ['done', 'done'], { kind: 'party', text: 'Squad concluído com sucesso!', at: NOW - 1000, until: NOW + 20000 }],
    ['one still working', ['done', 'working'], undefined],
    ['no agents at all', [], undefined],
  ] as const)('effect with %s', (_, statuses, effect) => {
    const agents = statuses.map((s, i) => agent(`a${i}`, `R${i}`, s));
    expect(buildSnapshot(input({ agents }), NOW, 1).rooms[0]!.effect).toEqual(effect);
  });
});

describe('buildSnapshot: the characters', () => {
  it('has only the pilot without members or agents, idle unless a squad deploys', () => {
    const idle = buildSnapshot(input(), NOW, 1);
    expect(idle.agents).toHaveLength(1);
    expect(idle.agents[0]).toMatchObject({
      id: 'pilot',
      kind: 'main',
      role: 'Maestro / Orquestrador',
      title: 'Piloto Tavrino',
      sessionId: 'session_pilot',
      account: '.claude-tavrino',
      status: 'idle',
      startedAt: NOW - 60000,
      statusSince: NOW - 30000,
      seed: fnv1a('tavrino_pilot'),
    });
    expect(buildSnapshot(input({ isDeploying: true }), NOW, 1).agents[0]!.status).toBe('working');
  });

  it('counts the agents in the pilot stats', () => {
    const agents = [agent('a', 'X', 'working'), agent('b', 'Y', 'done')];
    expect(buildSnapshot(input({ agents }), NOW, 1).agents[0]!.stats).toEqual({ toolCalls: 4, tokensIn: 10000, tokensOut: 5000, subagents: 2 });
  });

  it('gives every squad role a character: the agent running it, or a standby one', () => {
    const agents = [agent('t-1', 'Corretor', 'failed'), agent('t-2', 'Investigador', 'done')];
    const snap = buildSnapshot(input({ squad: 'Caça_Bugs', agents }), NOW, 1);
    const subs = snap.agents.slice(1);
    expect(subs.map((a) => [a.id, a.role, a.status, a.waitingFor, a.stats.tokensIn, a.seed])).toEqual([
      ['t-2', 'Investigador', 'done', undefined, 2500, fnv1a('Investigador0')],
      ['t-1', 'Corretor', 'idle', 'Corrigir erro', 2500, fnv1a('Corretor1')],
      ['standby_2_Revisor', 'Revisor', 'idle', undefined, 0, fnv1a('Revisor2')],
    ]);
    for (const a of subs) {
      expect(a).toMatchObject({ kind: 'sub', parentId: 'pilot', roomId: '/workspace', title: a.role, startedAt: NOW - 45000, statusSince: NOW - 20000 });
    }
  });

  it('gives two roles of one name an agent each', () => {
    const twins: SquadsMap = { Dupla: [{ role: 'Dev', prompt: '' }, { role: 'Dev', prompt: '' }] };
    const agents = [agent('d1', 'Dev', 'working'), agent('d2', 'Dev', 'working')];
    const ids = buildSnapshot(input({ squads: twins, squad: 'Dupla', agents }), NOW, 1).agents.map((a) => a.id);
    expect(ids).toEqual(['pilot', 'd1', 'd2']);
  });

  it('shows the agents themselves when the squad has no roles', () => {
    const agents = [agent('x1', 'Solo', 'working'), agent('x2', 'Outro', 'failed')];
    const subs = buildSnapshot(input({ squad: 'Desconhecido', agents }), NOW, 1).agents.slice(1);
    expect(subs.map((a) => [a.id, a.status, a.waitingFor, a.stats, a.startedAt, a.statusSince, a.seed])).toEqual([
      ['x1', 'working', undefined, { toolCalls: 3, tokensIn: 1500, tokensOut: 800, subagents: 0 }, NOW - 30000, NOW - 10000, fnv1a('x1')],
      ['x2', 'idle', undefined, { toolCalls: 3, tokensIn: 1500, tokensOut: 800, subagents: 0 }, NOW - 30000, NOW - 10000, fnv1a('x2')],
    ]);
  });

  it('never gives two characters the same name', () => {
    const many: SquadsMap = { Grande: Array.from({ length: 130 }, (_, i) => ({ role: `R${i}`, prompt: '' })) };
    const names = buildSnapshot(input({ squads: many, squad: 'Grande' }), NOW, 1).agents.map((a) => a.name);
    expect(new Set(names).size).toBe(names.length);
  });
});
