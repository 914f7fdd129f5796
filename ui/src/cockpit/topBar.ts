// The texts and rules of the cockpit's top bar.
import { MAX_AGENT_PANES } from './gridLayout';

/** "1 pane ativo (1/9)", "4 panes ativos (4/9)". */
export function paneCountText(paneCount: number): string {
  return `${paneCount} ${paneCount === 1 ? 'pane ativo' : 'panes ativos'} (${paneCount}/${MAX_AGENT_PANES + 1})`;
}

/** The tooltip of the hidden-agents note. */
export function hiddenAgentsTitle(shown: number, total: number): string {
  return `Exibindo ${shown} de ${total} agentes devido ao limite de ${MAX_AGENT_PANES} agentes`;
}

/** How many agents a deploy of `squad` starts: its members, else the first squad's (what the deploy falls back to). */
export function squadMemberCount(squads: Readonly<Record<string, readonly unknown[]>>, squad: string): number {
  if (Object.prototype.hasOwnProperty.call(squads, squad)) return squads[squad]?.length ?? 0;
  const first = Object.values(squads)[0];
  return first ? first.length : 0;
}

/** Refusal of a deploy that would not fit beside the extra panes; `agents` is members plus extra panes. */
export function squadLimitMessage(agents: number): string {
  return `Squad + painéis extras excedem o limite do cockpit (${agents} agentes. Máximo: ${MAX_AGENT_PANES} + piloto).`;
}

export interface DeployProgress {
  current: number;
  total: number;
  roles: readonly string[];
}

/** What the Deploy button says while a squad is deploying. */
export function deployingText(progress: DeployProgress | null, agents: readonly { role: string; status: string }[]): string {
  if (progress) return `Fase ${progress.current} de ${progress.total} · [${progress.roles.join(', ')}]`;
  const working = agents.find((a) => a.status === 'working');
  return working ? `Deployando (${working.role})...` : 'Deployando...';
}

export const PANE_LIMIT_TOAST = `Limite do cockpit atingido: máximo de ${MAX_AGENT_PANES} agentes (+ 1 piloto).`;
export const PANE_LIMIT_TITLE = `Limite de ${MAX_AGENT_PANES} agentes atingido (1 piloto + ${MAX_AGENT_PANES} agentes)`;
export const ADD_PANE_TITLE = 'Adicionar novo terminal PTY';
export const NEW_PANE_TOAST = 'Novo painel de terminal aberto';
export const BRIEFING_PLACEHOLDER = 'Briefing rápido para o squad...';
export const STOP_SQUAD_TITLE = 'Parar execução do squad e encerrar todos os processos';
export const GUIDE_TITLE = 'Guia de Squads & Papéis dos Agentes (?)';
