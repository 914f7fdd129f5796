// What the office panel shows, as plain functions of the application state and the latest
// snapshot: the top bar's counts, the agent list's rows and the details card's texts.

import { stripEscapes } from '../common/terminalText';
import type { AgentRecord } from '../state/preferences';
import type { SquadsMap } from '../squads';
import { matchMembers, membersOf, PILOT_ID, standbyId } from './engine/snapshot';
import type { Snapshot, SnapshotAgent } from './types';

/** An agent record's status, or a character's, or `waiting` for a role whose agent is coming. */
export type PanelStatus = AgentRecord['status'] | SnapshotAgent['status'];

export type StatusTone = 'working' | 'done' | 'failed' | 'waiting' | 'idle';

export interface StatusLook {
  label: string;
  tone: StatusTone;
}

export function statusLook(status: string): StatusLook {
  switch (status) {
    case 'working':
      return { label: 'Trabalhando', tone: 'working' };
    case 'done':
      return { label: 'Concluído', tone: 'done' };
    case 'failed':
      return { label: 'Falha', tone: 'failed' };
    case 'waiting':
      return { label: 'Aguardando', tone: 'waiting' };
    default:
      return { label: 'Pronto', tone: 'idle' };
  }
}

/** The legend, in the order it is shown. */
export const LEGEND: readonly StatusLook[] = ['working', 'done', 'failed', 'waiting', 'idle'].map(statusLook);

export interface TopBarCounts {
  working: number;
  done: number;
  anyWorking: boolean;
}

export function topBarCounts(agents: readonly AgentRecord[]): TopBarCounts {
  let working = 0;
  let done = 0;
  for (const a of agents) {
    if (a.status === 'working') working++;
    else if (a.status === 'done') done++;
  }
  return { working, done, anyWorking: working > 0 };
}

export interface AgentRow {
  key: string;
  role: string;
  status: PanelStatus;
  /** The character the row stands for in the office. */
  characterId: string;
  /** The agent running it, when there is one. */
  agentId: string | null;
}

/** One row per squad role (its agent's status, `waiting` while deploying, else `idle`), or per agent. */
export function agentRows(input: {
  agents: readonly AgentRecord[];
  squads: SquadsMap;
  squad: string;
  isDeploying: boolean;
}): AgentRow[] {
  const members = membersOf(input.squads, input.squad);
  if (members.length === 0) {
    return input.agents.map((a, i) => ({ key: `agent:${i}:${a.id}`, role: a.role, status: a.status, characterId: a.id, agentId: a.id }));
  }
  const records = matchMembers(members, input.agents);
  return members.map((m, i) => {
    const record = records[i];
    return {
      key: `member:${i}:${m.role}`,
      role: m.role,
      status: record ? record.status : input.isDeploying ? 'waiting' : 'idle',
      characterId: record ? record.id : standbyId(i, m.role),
      agentId: record ? record.id : null,
    };
  });
}

export function rowTooltip(row: Pick<AgentRow, 'role' | 'status'>): string {
  return `Clique para dar zoom no agente: ${row.role} · Status: ${statusLook(row.status).label}`;
}

/** The character a row points at: by its id, its agent's id, or else its role. */
export function rowCharacter(snapshot: Snapshot | null, row: AgentRow): string | null {
  if (!snapshot) return null;
  const subs = snapshot.agents;
  const found =
    subs.find((c) => c.id === row.characterId) ??
    (row.agentId ? subs.find((c) => c.id === row.agentId) : undefined) ??
    subs.find((c) => c.kind === 'sub' && c.role === row.role);
  return found ? found.id : null;
}

export interface CardInfo {
  name: string;
  role: string;
  status: PanelStatus;
  /** "Status: … · Pasta: …" */
  statusLine: string;
  idLine: string;
  tokensLine: string;
  isPilot: boolean;
  /** The id whose log is shown. */
  logId: string;
  /** The sentence about what a member is doing, for the card without a log. */
  stateSentence: string;
  /** The squad's prompt for this role, or null. */
  prompt: string | null;
}

/** The details card of the selected character, or null when there is nothing to show. */
export function cardInfo(input: {
  selectedId: string;
  snapshot: Snapshot | null;
  agents: readonly AgentRecord[];
  squads: SquadsMap;
  squad: string;
  isDeploying: boolean;
  folder: string;
}): CardInfo | null {
  const character = input.snapshot?.agents.find((c) => c.id === input.selectedId);
  const agent =
    input.agents.find((a) => a.id === input.selectedId) ??
    (character ? input.agents.find((a) => a.role === character.role) : undefined);
  if (!character && !agent) return null;
  const name = character?.name || character?.role || agent?.role || 'Agente';
  const role = character?.role || agent?.role || 'Membro da Squad';
  const status: PanelStatus = agent ? agent.status : input.isDeploying ? 'waiting' : character?.status ?? 'idle';
  const id = character?.id ?? agent!.id;
  const tokens = character ? character.stats.tokensIn + character.stats.tokensOut : 0;
  const member = membersOf(input.squads, input.squad).find((m) => m.role === role);
  return {
    name,
    role,
    status,
    statusLine: `Status: ${status.toUpperCase()} · Pasta: ${input.folder}`,
    idLine: `ID: ${id.slice(0, 16)}`,
    tokensLine: `Tokens: ${(tokens / 1000).toFixed(1)}k`,
    isPilot: id === PILOT_ID,
    logId: agent?.id ?? id,
    stateSentence:
      status === 'waiting'
        ? 'Aguardando dependências ou comando de início do squad.'
        : status === 'working'
          ? 'Processando tarefa do squad...'
          : 'Agente em repouso/standby no escritório.',
    prompt: member && member.prompt ? member.prompt : null,
  };
}

/** How much of a long log the card keeps: its end, which is what a person checks. */
export const LOG_TAIL_CHARS = 60000;

/** A task log as card text: no escape sequences, no stray escapes, no carriage returns. */
export function cleanLog(text: string): string {
  const clean = stripEscapes(text).replace(/[\u001b\r]/g, '');
  return clean.length > LOG_TAIL_CHARS ? clean.slice(clean.length - LOG_TAIL_CHARS) : clean;
}
