// The configuration view's rules, apart from React: the cost field, the stored test
// command, the efficiency switches and the labels of the choices.
import type { EffortLevel, PermissionMode } from '../bridge';
import type { KeyValueStore } from '../common/storage';

export const TEST_COMMAND_KEY = 'ade_test_cmd';
export const APP_VERSION_CHIP = 'v0.1.0';
export const EMPTY_MCP_CONFIG = '{\n  "mcpServers": {}\n}';

export const PERMISSION_LABELS: readonly { value: PermissionMode; label: string }[] = [
  { value: 'manual', label: 'Manual (Interativo / Pergunta Sempre)' },
  { value: 'auto', label: 'Auto (Decisão Automática)' },
  { value: 'acceptEdits', label: 'AcceptEdits (Aceita Edições)' },
  { value: 'plan', label: 'Plan (Apenas Planejamento)' },
  { value: 'dontAsk', label: 'DontAsk (Execução sem Diálogos)' },
  { value: 'bypassPermissions', label: 'Bypass (Autonomia Total / CI)' },
  { value: 'prompt', label: 'Prompt (Legado / Manual)' },
];

export const EFFORT_LABELS: readonly { value: EffortLevel; label: string }[] = [
  { value: 'low', label: 'Low (Rápido / Menor Consumo)' },
  { value: 'medium', label: 'Medium (Balanceado)' },
  { value: 'high', label: 'High (Aprofundado / Recomendado)' },
  { value: 'xhigh', label: 'X-High (Extremo / Complexo)' },
  { value: 'max', label: 'Max (Máximo / Ultracode)' },
];

/** The new cost limit an edit of the amount field gives, or null when it keeps the old one. */
export function costLimitFrom(text: string): number | null {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) && value > 0 ? value : null;
}

/** Stores the test command trimmed, or removes the key when nothing is left. */
export function storeTestCommand(store: KeyValueStore, text: string): void {
  const trimmed = text.trim();
  if (trimmed === '') store.remove(TEST_COMMAND_KEY);
  else store.write(TEST_COMMAND_KEY, trimmed);
}

export interface AgentModeFlags {
  caveman: boolean;
  ponytail: boolean;
  autoGraphify: boolean;
}

export type AgentModeName = keyof AgentModeFlags;

/** The three flags after flipping one: what the switch sends, all three always. */
export function flipMode(flags: AgentModeFlags, name: AgentModeName): AgentModeFlags {
  return { ...flags, [name]: !flags[name] };
}

export interface ModeSwitch {
  name: AgentModeName;
  title: string;
  description: string;
  /** The button's subject: "Ativar <subject>" / "Desativar <subject>". */
  subject: string;
  onText: string;
  offText: string;
  offIcon: string;
  failure: string;
}

export const MODE_SWITCHES: readonly ModeSwitch[] = [
  {
    name: 'caveman',
    title: 'Modo Caveman',
    description:
      'Respostas ultradiretas e sem floreios. Elimina preâmbulos e saudações, preservando código e comandos técnicos. Economiza até 40% em tokens.',
    subject: 'Caveman',
    onText: 'Modo Caveman ativado: respostas ultradiretas e economia de tokens',
    offText: 'Modo Caveman desativado',
    offIcon: '🦴',
    failure: 'Erro ao sincronizar Modo Caveman',
  },
  {
    name: 'ponytail',
    title: 'Modo Ponytail',
    description:
      'Engenharia sênior minimalista (YAGNI). O melhor código é o não escrito: stdlib primeiro, sem abstrações especulativas e menor diff funcional.',
    subject: 'Ponytail',
    onText: 'Modo Ponytail ativado: código minimalista e YAGNI rigoroso',
    offText: 'Modo Ponytail desativado',
    offIcon: '✂️',
    failure: 'Erro ao sincronizar Modo Ponytail',
  },
  {
    name: 'autoGraphify',
    title: 'Auto-Graphify',
    description: 'Extração automática de AST via Graphify ao concluir squads. Mantém o Grafo Semântico de Conhecimento sincronizado.',
    subject: 'Auto-Graphify',
    onText: 'Auto-Graphify ativado: grafo semântico atualizado automaticamente',
    offText: 'Auto-Graphify desativado',
    offIcon: '📊',
    failure: 'Erro ao sincronizar Auto-Graphify',
  },
];

/** A tool's status line: its version when known. */
export function toolStatus(tool: { installed: boolean; version: string | null } | null, missing: string): string {
  if (!tool?.installed) return missing;
  return tool.version ? `Instalado (${tool.version})` : 'Ativo';
}
