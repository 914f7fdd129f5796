// What the Auto-PR review makes of the text `git_commit_and_pr` answers with.

export interface AutoPrRequest {
  diff: string;
  /** The diff's workspace; empty when unknown. */
  folder: string;
  title: string;
}

export function autoPrTitle(agentId: string): string {
  return `Auto-PR: Atualização pelo Agente ${agentId.slice(0, 6)}`;
}

export type PrOutcome = { kind: 'error' | 'success' | 'neutral'; message: string };

export function isPrFailure(result: string): boolean {
  return result.includes('Push failed') || result.includes('PR falhou');
}

/** "Aprovar Tudo": a failure or the result (a default text when there is none). */
export function approveAllOutcome(result: string): PrOutcome {
  if (isPrFailure(result)) return { kind: 'error', message: result };
  return { kind: 'success', message: result || 'Aprovado com sucesso! Execução autônoma ativada.' };
}

/** "Aprovar & Merge": a failure, nothing to commit, or the result. */
export function approveMergeOutcome(result: string): PrOutcome {
  if (isPrFailure(result)) return { kind: 'error', message: result };
  if (result.includes('Nothing to commit')) return { kind: 'neutral', message: result };
  return { kind: 'success', message: result || 'PR criado com sucesso!' };
}
