// The application state as the office sees it: one room for the project, the pilot, and a
// character per squad role (or per agent when the squad has no roles). Built afresh on every
// change; the engine matches characters by id, so a new snapshot moves people rather than
// replacing them.

import type { AgentRecord } from '../../state/preferences';
import type { SquadMember, SquadsMap } from '../../squads';
import type { OfficeStatus, Snapshot, SnapshotAccount, SnapshotAgent, SnapshotRoom } from '../types';
import { NamePicker } from './names';
import { fnv1a } from './random';

export const OFFICE_VERSION = '0.4.0';
export const PILOT_ID = 'pilot';
export const DEFAULT_ROOM_PATH = '/workspace';
const ACCOUNT_ID = '.claude-tavrino';

export interface SnapshotInput {
  agents: readonly AgentRecord[];
  squad: string;
  squads: SquadsMap;
  isDeploying: boolean;
  folder: string;
}

/** The squad's roles, or none when the squad is not (or no longer) in the map. */
export function membersOf(squads: SquadsMap, squad: string): readonly SquadMember[] {
  if (!squad || !Object.prototype.hasOwnProperty.call(squads, squad)) return [];
  return squads[squad] ?? [];
}

/**
 * The agent record running each role, or undefined; two roles of one name take one agent
 * each, so no two characters share an id.
 */
export function matchMembers(members: readonly SquadMember[], agents: readonly AgentRecord[]): Array<AgentRecord | undefined> {
  const taken = new Set<AgentRecord>();
  return members.map((member) => {
    const record = agents.find((a) => a.role === member.role && !taken.has(a));
    if (record) taken.add(record);
    return record;
  });
}

/** A squad's name as it is written on the room's door. */
export function roomName(squad: string): string {
  return squad ? squad.replace(/_/g, ' ').toUpperCase() : 'TAVRINO';
}

/** The id a squad role's character has while no agent runs it. */
export function standbyId(index: number, role: string): string {
  return `standby_${index}_${role}`;
}

function roomOf(input: SnapshotInput, now: number): SnapshotRoom {
  const path = input.folder || DEFAULT_ROOM_PATH;
  const room: SnapshotRoom = {
    id: path,
    name: roomName(input.squad),
    path,
    slot: 0,
    seed: fnv1a(input.squad || 'tavrino'),
    createdAt: now,
  };
  const { agents } = input;
  if (agents.some((a) => a.status === 'failed')) {
    room.effect = { kind: 'alarm', text: 'Falha detectada no squad!', at: now - 1000, until: now + 30000 };
  } else if (agents.length > 0 && agents.every((a) => a.status === 'done')) {
    room.effect = { kind: 'party', text: 'Squad concluído com sucesso!', at: now - 1000, until: now + 20000 };
  }
  return room;
}

function account(sessions: number): SnapshotAccount {
  return {
    id: ACCOUNT_ID,
    short: 'T',
    name: 'Tavrino',
    color: '#38bdf8',
    configDir: '~/.claude',
    sessions,
    usageStatus: 'ok',
  };
}

export function buildSnapshot(input: SnapshotInput, now: number, rev: number): Snapshot {
  const room = roomOf(input, now);
  const names = new NamePicker();
  const { agents } = input;

  const pilotName = names.pick('tavrino_pilot');
  const characters: SnapshotAgent[] = [
    {
      id: PILOT_ID,
      kind: 'main',
      roomId: room.id,
      name: pilotName.name,
      look: pilotName.look,
      role: 'Maestro / Orquestrador',
      title: 'Piloto Tavrino',
      sessionId: 'session_pilot',
      account: ACCOUNT_ID,
      status: input.isDeploying ? 'working' : 'idle',
      startedAt: now - 60000,
      lastEventAt: now,
      statusSince: now - 30000,
      stats: { toolCalls: 2 * agents.length, tokensIn: 10000, tokensOut: 5000, subagents: agents.length },
      tasks: [],
      recent: [],
      seed: fnv1a('tavrino_pilot'),
    },
  ];

  const sub = (
    id: string,
    role: string,
    status: OfficeStatus,
    waitingFor: string | undefined,
    times: { startedAt: number; statusSince: number },
    stats: { toolCalls: number; tokensIn: number; tokensOut: number },
    seed: number,
  ): SnapshotAgent => {
    const picked = names.pick(id);
    const agent: SnapshotAgent = {
      id,
      kind: 'sub',
      parentId: PILOT_ID,
      roomId: room.id,
      name: picked.name,
      look: picked.look,
      role,
      title: role,
      sessionId: `session_${id}`,
      account: ACCOUNT_ID,
      status,
      ...times,
      lastEventAt: now,
      stats: { ...stats, subagents: 0 },
      tasks: [],
      recent: [],
      seed,
    };
    if (waitingFor !== undefined) agent.waitingFor = waitingFor;
    return agent;
  };

  const members = membersOf(input.squads, input.squad);
  if (members.length > 0) {
    const records = matchMembers(members, agents);
    members.forEach((member, index) => {
      const record = records[index];
      const times = { startedAt: now - 45000, statusSince: now - 20000 };
      const seed = fnv1a(`${member.role}${index}`);
      if (record) {
        const status: OfficeStatus = record.status === 'working' ? 'working' : record.status === 'done' ? 'done' : 'idle';
        const waitingFor = record.status === 'failed' ? 'Corrigir erro' : undefined;
        characters.push(sub(record.id, member.role, status, waitingFor, times, { toolCalls: 5, tokensIn: 2500, tokensOut: 1200 }, seed));
      } else {
        characters.push(sub(standbyId(index, member.role), member.role, 'idle', undefined, times, { toolCalls: 0, tokensIn: 0, tokensOut: 0 }, seed));
      }
    });
  } else {
    agents.forEach((record, index) => {
      const status: OfficeStatus = record.status === 'working' ? 'working' : record.status === 'done' ? 'done' : 'idle';
      characters.push(
        sub(
          record.id,
          record.role,
          status,
          undefined,
          { startedAt: now - 30000, statusSince: now - 10000 },
          { toolCalls: 3, tokensIn: 1500, tokensOut: 800 },
          fnv1a(record.id || `${record.role}${index}`),
        ),
      );
    });
  }

  return {
    rev,
    serverTime: now,
    rooms: [room],
    agents: characters,
    accounts: [account(characters.length)],
    meta: {
      demo: false,
      sources: [{ label: 'Tavrino Runner', path: room.path, sessions: characters.length, ok: true }],
      startedAt: now - 120000,
      version: OFFICE_VERSION,
    },
  };
}
