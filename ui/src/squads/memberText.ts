// The texts a squad run builds for and from its members: the prompt each role receives,
// the summary of what a role did (threaded into the next phase's prompts), and the
// messages shown about a member.
import { stripEscapes } from '../common/terminalText';

export const SCOPE_DIRECTIVE_HEADING = '[DIRETRIZ DE ESCOPO DO AGENTE]';
export const SCOPE_DIRECTIVE_RULE =
  'Concentre-se APENAS nas entregas e responsabilidades específicas da sua fase. Não implemente partes do projeto atribuídas a outros papéis ou outras fases da squad. Mantenha as alterações estritamente no escopo da sua especialidade.';

/**
 * What one member is asked to do: its own prompt, a directive that keeps it inside its
 * role (members of one phase share a branch, so overlapping work ends in conflicts), what
 * the previous phase delivered, and the briefing last, as the goal everything serves.
 */
export function composeMemberPrompt(memberPrompt: string, role: string, previousSummary: string, briefing: string): string {
  let text =
    `${memberPrompt}\n\n${SCOPE_DIRECTIVE_HEADING}\n` +
    `Você está atuando exclusivamente como "${role}".\n` +
    SCOPE_DIRECTIVE_RULE;
  if (previousSummary) {
    text += `\n\n[Resultado Etapa Anterior:\n${previousSummary}\nConstrua sobre esta entrega.]`;
  }
  text += `\n\n[Objetivo Geral do Projeto:\n${briefing}]`;
  return text;
}

/**
 * The model name passed to the task runner. It ends up on a command line, so only the
 * characters model names are made of survive.
 */
export function cleanModel(model: string): string {
  if (model === '' || model === 'default') return 'default';
  const cleaned = model.replace(/[^A-Za-z0-9\-./:]/g, '');
  // Nothing usable left: the runner's own default is the honest choice.
  return cleaned === '' ? 'default' : cleaned;
}

function logLines(log: string): string[] {
  return stripEscapes(log)
    .replace(/\r/g, '')
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/**
 * A short account of a member's work for the next phase: the files it wrote or edited and
 * its completion lines when the log shows them, otherwise the tail of its output.
 */
export function summarizeLog(role: string, log: string): string {
  const lines = logLines(log);
  const actions: string[] = [];
  for (const line of lines) {
    if (line.startsWith('● Write') || line.startsWith('● Edit')) actions.push(line.slice('● '.length));
    else if (line.startsWith('✔') || line.includes('Finalizado com sucesso')) actions.push(line);
  }
  if (actions.length > 0) {
    const kept = actions.slice(-10);
    return `Papel: ${role}\nArquivos e ações principais:\n${kept.map((item) => `- ${item}`).join('\n')}`;
  }
  const tail = lines.filter((line) => !line.startsWith('$') && !line.includes('completed with no output')).slice(-8);
  return `Papel: ${role}\n${tail.join('\n')}`;
}

/** What the next phase is told about this one: one block per member that left a summary. */
export function phaseSummary(results: readonly { role: string; summary: string }[]): string {
  return results
    .filter((r) => r.summary !== '')
    .map((r) => `--- ${r.role} ---\n${r.summary}`)
    .join('\n\n');
}

const REASON_TEXTS: Record<string, string> = {
  timeout: 'Tempo limite excedido',
  git_conflict: 'Conflito de merge git',
  quality_gate: 'Falha no Quality Gate de testes',
  cancelled: 'Cancelado',
  crash: 'Processo finalizado de forma anormal',
};

export function failureReasonText(reason: string | undefined): string {
  return (reason !== undefined && Object.prototype.hasOwnProperty.call(REASON_TEXTS, reason) && REASON_TEXTS[reason]) || 'Erro de execução';
}

export function memberFailedMessage(role: string, reason: string | undefined): string {
  return `Agente "${role}" falhou: ${failureReasonText(reason)}`;
}

export function tokenWarningMessage(role: string, milestone: number): string {
  return `Aviso: Agente "${role}" atingiu ${milestone.toLocaleString()} tokens. Continuando execução...`;
}

export function costLimitMessage(costLimit: number): string {
  return `Limite de custo atingido ($${costLimit}). Abortando.`;
}

/**
 * The next token warning, if `tokens` reached the next whole million above the last one
 * warned about: the new milestone (the tokens rounded down to whole millions), else null.
 */
export function nextTokenMilestone(tokens: number, lastWarning: number): number | null {
  if (!Number.isFinite(tokens) || tokens < lastWarning + 1_000_000) return null;
  return Math.floor(tokens / 1_000_000) * 1_000_000;
}
