// Snapshots for the world's tests.

import type { OfficeStatus, Snapshot, SnapshotAgent, SnapshotRoom } from '../types';
import { fnv1a } from '../engine/random';

export const T0 = Date.UTC(2027, 0, 4, 14, 0, 0);

export function agent(id: string, status: OfficeStatus, extra: Partial<SnapshotAgent> = {}): SnapshotAgent {
  return {
    id,
    kind: id === 'pilot' ? 'main' : 'sub',
    parentId: id === 'pilot' ? undefined : 'pilot',
    roomId: '/workspace',
    name: id,
    look: 'f',
    role: id,
    title: id,
    sessionId: `s_${id}`,
    account: '.claude-tavrino',
    status,
    startedAt: T0 - 60000,
    lastEventAt: T0,
    statusSince: T0,
    stats: { toolCalls: 0, tokensIn: 0, tokensOut: 0, subagents: 0 },
    tasks: [],
    recent: [],
    seed: fnv1a(id),
    ...extra,
  };
}

export function room(id = '/workspace', extra: Partial<SnapshotRoom> = {}): SnapshotRoom {
  return { id, name: 'ALPHA', path: id, slot: 0, seed: fnv1a('alpha'), createdAt: T0, ...extra };
}

let rev = 0;
export function snapshot(rooms: SnapshotRoom[], agents: SnapshotAgent[], serverTime = T0): Snapshot {
  return {
    rev: ++rev,
    serverTime,
    rooms,
    agents,
    accounts: [],
    meta: { demo: false, sources: [], startedAt: T0, version: 'test' },
  };
}
