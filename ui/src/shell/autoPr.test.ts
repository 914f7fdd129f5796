import { describe, expect, it } from 'vitest';

import { approveAllOutcome, approveMergeOutcome, autoPrTitle } from './autoPr';

describe('Auto-PR review', () => {
  it('proposes a title from the first six characters of the agent id', () => {
    expect(autoPrTitle('3f9a1c2e-77')).toBe('Auto-PR: Atualização pelo Agente 3f9a1c');
  });

  it.each([
    ['Push failed: rejected', 'error', 'error'],
    ['Commit feito. PR falhou: gh missing', 'error', 'error'],
    ['Nothing to commit', 'success', 'neutral'],
    ['https://github.com/o/r/pull/7', 'success', 'success'],
  ])('result %j is a %s for "Aprovar Tudo" and a %s for "Aprovar & Merge"', (result, all, merge) => {
    expect(approveAllOutcome(result)).toEqual({ kind: all, message: result });
    expect(approveMergeOutcome(result)).toEqual({ kind: merge, message: result });
  });

  it('has a text of its own for an empty result', () => {
    expect(approveAllOutcome('').message).toBe('Aprovado com sucesso! Execução autônoma ativada.');
    expect(approveMergeOutcome('').message).toBe('PR criado com sucesso!');
  });
});
