// The history view's rules, kept apart from React so that they can be checked as tables:
// which page asks for what, when paging on is possible, the badges, the figures as the
// cards and tiles print them, the report's file name and the pull request's prefilled text.
import type { MetricsGroup, MetricsSummary, SquadRun } from '../bridge/records';

/** Later pages hold this many runs; the first one takes the back end's default (100). */
export const PAGE_SIZE = 25;

/**
 * The arguments of `list_squad_runs` for page `page` (from 0). The first page is asked for
 * with no arguments at all, so it gets the back end's default size.
 */
export function pageArgs(page: number): { limit?: number; offset?: number } {
  if (page <= 0) return {};
  return { limit: PAGE_SIZE, offset: PAGE_SIZE * page };
}

/** "Próxima" is offered only while the page shown is full. */
export function hasNextPage(runsOnPage: number, loading: boolean): boolean {
  return !loading && runsOnPage >= PAGE_SIZE;
}

export function hasPreviousPage(page: number, loading: boolean): boolean {
  return !loading && page > 0;
}

export type BadgeTone = 'ok' | 'fail' | 'run' | 'reverted' | 'other';

export function statusBadge(status: string | null | undefined): { label: string; tone: BadgeTone } {
  switch (status) {
    case 'completed':
      return { label: 'Concluído', tone: 'ok' };
    case 'failed':
      return { label: 'Falhou', tone: 'fail' };
    case 'running':
      return { label: 'Executando', tone: 'run' };
    case 'rolled_back':
      return { label: 'Revertido', tone: 'reverted' };
    default:
      return { label: status ? status : 'Desconhecido', tone: 'other' };
  }
}

/** A cost as every figure of the view prints it: four decimals, "0.0000" when missing. */
export function costText(cost: number | null | undefined): string {
  return typeof cost === 'number' && Number.isFinite(cost) ? cost.toFixed(4) : '0.0000';
}

const tokenFormat = new Intl.NumberFormat('pt-BR');

/** Tokens in the user's number format, "0" when missing. */
export function tokensText(tokens: number | null | undefined): string {
  return typeof tokens === 'number' && Number.isFinite(tokens) ? tokenFormat.format(tokens) : '0';
}

export function runCountText(count: number): string {
  return count === 1 ? '1 execução registrada' : `${count} execuções registradas`;
}

/** A summary replaces the one shown only when its total cost is a number. */
export function acceptedSummary(value: unknown): MetricsSummary | null {
  if (typeof value !== 'object' || value === null) return null;
  const summary = value as Partial<MetricsSummary>;
  if (typeof summary.total_cost !== 'number') return null;
  return {
    total_cost: summary.total_cost,
    total_tokens: typeof summary.total_tokens === 'number' ? summary.total_tokens : 0,
    total_runs: typeof summary.total_runs === 'number' ? summary.total_runs : 0,
    by_squad: Array.isArray(summary.by_squad) ? summary.by_squad : [],
    by_role: Array.isArray(summary.by_role) ? summary.by_role : [],
  };
}

/** The tiles appear once at least one run is recorded. */
export function showTiles(summary: MetricsSummary | null): boolean {
  return summary !== null && summary.total_runs >= 1;
}

/** Every squad, and the four most expensive roles (the back end sends them in that order). */
export function consumption(summary: MetricsSummary | null): { squads: MetricsGroup[]; roles: MetricsGroup[] } | null {
  if (summary === null || (summary.by_squad.length === 0 && summary.by_role.length === 0)) return null;
  return { squads: summary.by_squad, roles: summary.by_role.slice(0, 4) };
}

/** "name (3x)" and "$1.2345": how one squad or role line reads. */
export function groupLine(group: MetricsGroup): { name: string; count: string; cost: string } {
  return { name: group.name, count: `(${group.count}x)`, cost: `$${costText(group.total_cost)}` };
}

/** A folder the run actions can work in: not empty and not the unset ".". */
function usable(folder: string | null | undefined): folder is string {
  return typeof folder === 'string' && folder.trim() !== '' && folder !== '.';
}

/** The project folder in front, else the run's own; null when there is neither. */
export function actionFolder(current: string, run: Pick<SquadRun, 'folder'>): string | null {
  if (usable(current)) return current;
  return usable(run.folder) ? run.folder : null;
}

/** The folder "Limpar Branches Concluídas" works in: the one in front, else the first run's. */
export function pruneFolder(current: string, runs: readonly Pick<SquadRun, 'folder'>[]): string | null {
  if (usable(current)) return current;
  const first = runs[0];
  return first && usable(first.folder) ? first.folder : null;
}

export function pruneMessage(count: number): { kind: 'success' | 'neutral'; message: string } {
  if (count > 0) return { kind: 'success', message: `${count} branch(es) concluída(s) limpa(s) com sucesso!` };
  return { kind: 'neutral', message: 'Nenhuma branch concluída pendente de limpeza.' };
}

/** `squad-run-` + the first eight characters of the id after its prefix + `-report.md`. */
export function reportFileName(runId: string): string {
  const bare = runId.startsWith('squad-run-') ? runId.slice('squad-run-'.length) : runId;
  return `squad-run-${bare.slice(0, 8)}-report.md`;
}

export function prTitle(run: Pick<SquadRun, 'squad_name' | 'id'>): string {
  return `[${run.squad_name}] Entrega da pipeline ${run.id}`;
}

export function prBody(run: Pick<SquadRun, 'squad_name' | 'branch_name' | 'total_cost' | 'total_tokens' | 'briefing'>): string {
  return [
    '## Resumo da Execução do Squad',
    '',
    `**Squad:** ${run.squad_name}`,
    `**Branch:** \`${run.branch_name}\``,
    `**Custo:** $${costText(run.total_cost)}`,
    `**Tokens:** ${tokensText(run.total_tokens)}`,
    '',
    '### Briefing',
    run.briefing,
    '',
    '---',
    '*Gerado automaticamente via Tavrino.*',
  ].join('\n');
}

/** What stops "Publicar PR" before anything is sent; null when it may go. */
export function prProblem(folder: string | null, title: string): string | null {
  if (folder === null) return 'Pasta do projeto não definida';
  if (title.trim() === '') return 'Informe o título do PR';
  return null;
}

/** Whether `path` lies inside `folder` (component-wise), so that it can be written with it as root. */
export function isInside(folder: string, path: string): boolean {
  const base = folder.replace(/[\\/]+$/, '');
  if (base === '') return path.startsWith('/');
  return path.startsWith(`${base}/`) || path.startsWith(`${base}\\`);
}
