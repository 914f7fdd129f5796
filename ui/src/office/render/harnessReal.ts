// The harness's real world: the office world itself, fed with a snapshot of a pilot and
// nine colleagues (working, idle, one waiting for an answer), optionally with the room's
// alarm or party.

import { fnv1a, mulberry32 } from '../engine/random';
import type { OfficeStatus, Snapshot, SnapshotAgent } from '../types';
import { World } from '../world/world';

const ROOM = '/workspace/tavrino';

function agent(id: string, name: string, status: OfficeStatus, role: string, now: number, extra: Partial<SnapshotAgent> = {}): SnapshotAgent {
  const pilot = id === 'pilot';
  return {
    id,
    kind: pilot ? 'main' : 'sub',
    ...(pilot ? {} : { parentId: 'pilot' }),
    roomId: ROOM,
    name,
    look: fnv1a(name) & 1 ? 'f' : 'm',
    role,
    title: role,
    sessionId: `session_${id}`,
    account: '.claude-tavrino',
    status,
    startedAt: now - 60000,
    lastEventAt: now,
    statusSince: now - 20000,
    stats: { toolCalls: 5, tokensIn: 2500, tokensOut: 1200, subagents: 0 },
    tasks: [],
    recent: [],
    seed: fnv1a(`${role}${id}`),
    ...extra,
  };
}

export function harnessSnapshot(now: number, effect: 'alarm' | 'party' | null, working: number, rooms = 1): Snapshot {
  const roles = ['Backend', 'Frontend', 'QA', 'DevOps', 'Docs', 'Dados', 'Design', 'Infra', 'Pesquisa'];
  const names = ['Ana', 'Bruno', 'Camila', 'Diego', 'Eduarda', 'Felipe', 'Gabriela', 'Heitor', 'Isabela'];
  const agents = [agent('pilot', 'Piloto', 'working', 'Maestro / Orquestrador', now)];
  roles.forEach((role, i) => {
    const status: OfficeStatus = i === 2 ? 'waiting' : i < working ? 'working' : 'idle';
    agents.push(agent(`m${i}`, names[i]!, status, role, now, status === 'waiting' ? { waitingFor: 'precisa de você: aprovar o plano' } : {}));
  });
  const extra = [];
  for (let slot = 1; slot < rooms; slot++) {
    const id = `${ROOM}-${slot}`;
    extra.push({ id, name: `SALA ${slot + 1}`, path: id, slot, seed: fnv1a(`sala${slot}`), createdAt: now });
    agents.push(agent(`x${slot}`, `Extra ${slot}`, 'working', 'Revisão', now, { roomId: id }));
  }
  return {
    rev: rooms,
    serverTime: now,
    rooms: [
      ...extra,
      {
        id: ROOM,
        name: 'TAVRINO SQUAD',
        path: ROOM,
        slot: 0,
        seed: fnv1a('tavrino'),
        createdAt: now,
        ...(effect
          ? { effect: { kind: effect, text: effect === 'alarm' ? 'Falha detectada no squad!' : 'Squad concluído com sucesso!', at: now - 1000, until: now + 600000 } }
          : {}),
      },
    ],
    agents,
    accounts: [{ id: '.claude-tavrino', short: 'T', name: 'Tavrino', color: '#38bdf8', configDir: '~/.claude', sessions: 1, usageStatus: 'ok' }],
    meta: { demo: false, sources: [{ label: 'Tavrino Runner', path: ROOM, sessions: 1, ok: true }], startedAt: now - 120000, version: '0.4.0' },
  };
}

export function realWorld(now: number, effect: 'alarm' | 'party' | null, working: number, dayNight: boolean): World {
  const world = new World({ random: mulberry32(7), now });
  world.setOptions({ dayNight, liveliness: 'lively' });
  world.applySnapshot(harnessSnapshot(now, effect, working), now);
  return world;
}
