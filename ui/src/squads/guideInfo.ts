// What the squad guide says about each squad: its icon, its description, and whether it
// matches what the user searched for.
import { BUILTIN_SQUADS, CUSTOM_SQUAD_DESCRIPTION, type SquadMember, type SquadsMap } from './templates';

export type SquadIconName =
  | 'bug'
  | 'factory'
  | 'layers'
  | 'shield'
  | 'rocket'
  | 'globe'
  | 'bolt'
  | 'code'
  | 'scissors'
  | 'package'
  | 'target'
  | 'cloud'
  | 'bot';

const ICONS: Record<string, SquadIconName> = {
  'Caçador de Bugs': 'bug',
  'Fábrica de Aplicações': 'factory',
  'Construtor de Recursos': 'layers',
  'Guardião de Segurança': 'shield',
  'Landing Page Rápida': 'rocket',
  'App Web Fullstack': 'globe',
  'Acelerador de Desempenho': 'bolt',
  'Desenvolvedor Fullstack': 'code',
  'Cirurgião de Código': 'scissors',
  'Infraestrutura & Documentação': 'package',
  'Esquadrão Ponta a Ponta': 'target',
  'Especialista em Criação de SaaS': 'cloud',
};

const DESCRIPTIONS = new Map(BUILTIN_SQUADS.map((s) => [s.name, s.description]));

/** The icon of a built-in squad; user squads share one. */
export function squadIcon(name: string): SquadIconName {
  return Object.prototype.hasOwnProperty.call(ICONS, name) ? ICONS[name]! : 'bot';
}

export function squadDescription(name: string): string {
  return DESCRIPTIONS.get(name) ?? CUSTOM_SQUAD_DESCRIPTION;
}

export function agentCountLabel(count: number): string {
  return count === 1 ? '1 agente' : `${count} agentes`;
}

export interface GuideEntry {
  name: string;
  icon: SquadIconName;
  description: string;
  members: SquadMember[];
}

/** The squads whose name, description, or any member's role or prompt contains the query. */
export function guideEntries(squads: SquadsMap, query: string): GuideEntry[] {
  const needle = query.trim().toLocaleLowerCase();
  const entries: GuideEntry[] = Object.entries(squads).map(([name, members]) => ({
    name,
    icon: squadIcon(name),
    description: squadDescription(name),
    members,
  }));
  if (needle === '') return entries;
  const has = (text: string) => text.toLocaleLowerCase().includes(needle);
  return entries.filter(
    (e) => has(e.name) || has(e.description) || e.members.some((m) => has(m.role) || has(m.prompt)),
  );
}
