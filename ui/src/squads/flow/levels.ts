// The run's levels in order, the members of each side by side, and the human review of
// each level's diff when the quality gate asks for one.
import type { ReviewDecision, SquadReview } from '../flowTypes';
import { phaseSummary } from '../memberText';
import { phaseLevels } from '../phaseLevels';
import type { SquadMember } from '../templates';
import { notify, type FlowContext, type Run } from './context';
import { runMember } from './member';

/** Shows the phase's diff and waits for the reviewer. */
export function review(ctx: FlowContext, title: string, diff: string): Promise<ReviewDecision> {
  const { deps, switches } = ctx;
  return new Promise((resolve) => {
    let settled = false;
    const decide = (decision: ReviewDecision) => {
      if (settled) return;
      settled = true;
      if (switches.openReview === pending) switches.openReview = null;
      deps.setReview(null);
      resolve(decision);
    };
    const pending: SquadReview = {
      title,
      diff,
      approve: () => decide('approve'),
      approveAll: () => decide('approve-all'),
      abort: () => decide('abort'),
    };
    switches.openReview = pending;
    deps.setReview(pending);
  });
}

/** Runs the levels; true when every level passed. */
export async function runLevels(ctx: FlowContext, run: Run, members: readonly SquadMember[]): Promise<boolean> {
  const { deps, switches } = ctx;
  const levels = phaseLevels(members);
  for (let k = 0; k < levels.length; k++) {
    if (!switches.deploying) return false;
    const { level, members: group } = levels[k]!;
    const roles = group.map((m) => m.role);
    deps.setProgress({ current: k + 1, total: levels.length, roles });
    const results = await Promise.all(group.map((m) => runMember(ctx, run, m)));
    if (results.some((r) => !r.ok) || !switches.deploying) return false;
    run.previousSummary = phaseSummary(results);

    if (deps.getState().interactiveQualityGate && !run.approveAll) {
      let diff = '';
      try {
        diff = await deps.bridge.invoke('get_git_diff', { folder: run.folder, rev: `${run.branch}~1..${run.branch}` });
      } catch (err) {
        console.error('Erro ao obter diff da fase:', err);
      }
      const roleList = roles.join(', ');
      notify(ctx, 'Tavrino: Quality Gate Aguardando', `Revisão de diff pendente para Fase ${level} (${roleList}).`);
      const decision = await review(ctx, `Fase ${level} (${roleList})`, typeof diff === 'string' ? diff : '');
      if (decision === 'abort') {
        deps.toast.error('Pipeline cancelada pelo Quality Gate.');
        return false;
      }
      if (decision === 'approve-all') {
        run.approveAll = true;
        deps.setInteractiveQualityGate(false);
        deps.toast.success('Modo autônomo ativado: todas as próximas etapas serão concluídas sem novas aprovações.');
      }
    }
  }
  return true;
}
