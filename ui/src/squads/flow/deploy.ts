// A deploy from start to end: the folder, the run's branch and record, the levels, the
// run's status, the follow-ups, and the stash restore that ends every run.
import { errorText } from '../../common/errors';
import type { Unlisten } from '../flowTypes';
import { squadMembersFor } from '../storedSquads';
import {
  finiteNumber,
  notify,
  randomBase36,
  recordStatus,
  recountTotals,
  subscribe,
  type FlowContext,
  type Run,
} from './context';
import { followUps } from './followUps';
import { runLevels } from './levels';

/** Asks the user for the folder to run in when none is open; null when cancelled. */
async function pickRunFolder(ctx: FlowContext): Promise<string | null> {
  try {
    return await ctx.deps.pickFolder({ title: 'Selecione a pasta raiz do projeto' });
  } catch (err) {
    console.error('Erro ao abrir seletor de pasta:', err);
    return null;
  }
}

function newRun(ctx: FlowContext, squadName: string, briefing: string, folder: string): Run {
  const runId = randomBase36(8, ctx.random);
  return {
    runId,
    squadRunId: `squad-run-${runId}`,
    squadName,
    briefing,
    folder,
    branch: '',
    usage: new Map(),
    totalCost: 0,
    totalTokens: 0,
    succeeded: new Set(),
    failed: new Set(),
    approveAll: false,
    previousSummary: '',
    statusRecorded: false,
    testCmdAtSetup: ctx.testCmdAtSetup,
  };
}

/** Keeps the run's totals from every task's token reports. */
function trackUsage(ctx: FlowContext, run: Run): Promise<Unlisten | null> {
  return subscribe(
    ctx,
    'token-usage',
    (p) => {
      if (typeof p?.id !== 'string' || p.id === '') return;
      const before = run.usage.get(p.id) ?? { cost: 0, tokens: 0 };
      run.usage.set(p.id, {
        cost: Math.max(before.cost, finiteNumber(p.cost)),
        tokens: Math.max(before.tokens, finiteNumber(p.tokens)),
      });
      recountTotals(run);
    },
    'Erro ao registrar listener de tokens do squad:',
  );
}

async function restoreStash(ctx: FlowContext, folder: string, run: Run): Promise<void> {
  const { deps } = ctx;
  try {
    const restored = await deps.bridge.invoke('restore_squad_stash', { folder, runId: run.runId });
    if (restored === false) {
      deps.toast.error(
        'Aviso: Existem alterações locais em stash que não puderam ser restauradas automaticamente por conflito.',
      );
    }
  } catch (err) {
    console.error('Erro ao restaurar stash do squad:', err);
  }
}

export async function deploy(ctx: FlowContext, squadName?: string, briefingArg?: string): Promise<void> {
  const { deps, switches } = ctx;
  const start = deps.getState();
  const briefing = briefingArg ?? start.briefing;
  const name = squadName ? squadName : start.squad;
  if (briefing.trim() === '') {
    deps.toast.error('Digite o briefing.');
    return;
  }
  // The Deploy button is disabled and dispatch requests wait while a run is going.
  if (switches.running) return;
  switches.running = true;
  switches.deploying = true;
  deps.setIsDeploying(true);

  let folder = start.folder;
  if (!folder) {
    const chosen = await pickRunFolder(ctx);
    if (!chosen) {
      switches.running = false;
      switches.deploying = false;
      deps.setIsDeploying(false);
      return;
    }
    folder = chosen;
    deps.setFolder(chosen);
  }
  switches.current = { folder };

  const members = squadMembersFor(start.squads, name);
  try {
    await deps.bridge.invoke('clear_all_agents', {});
  } catch (err) {
    console.error('Erro ao limpar agentes:', err);
  }
  deps.setAgents(() => []);
  deps.resetCostTracking();

  let run: Run | null = null;
  let created = false;
  let offUsage: Unlisten | null = null;
  try {
    run = newRun(ctx, name, briefing, folder);
    const r = run;
    r.branch = await deps.bridge.invoke('init_squad_branch', { folder, runId: r.runId });
    await deps.bridge.invoke('create_squad_run', { id: r.squadRunId, briefing, squadName: name, branchName: r.branch, folder });
    created = true;
    offUsage = await trackUsage(ctx, r);

    const passed = await runLevels(ctx, r, members);
    if (!r.statusRecorded) await recordStatus(ctx, r, passed ? 'completed' : 'failed');
    if (passed) {
      notify(ctx, 'Tavrino: Squad Concluído!', `Pipeline ${name} finalizado com sucesso.`);
      followUps(ctx, folder);
    } else {
      notify(ctx, 'Tavrino: Squad Falhou', `Pipeline ${name} encerrou com pendências.`, 'pop');
    }
  } catch (err) {
    const message = errorText(err);
    deps.toast.error(`Erro no deploy: ${message}`);
    if (run && created && !run.statusRecorded) {
      try {
        await recordStatus(ctx, run, 'failed');
      } catch (recordErr) {
        console.error('Erro ao registrar falha do squad:', recordErr);
      }
    }
    notify(ctx, 'Tavrino: Erro no Squad', `Falha na execução do squad ${name}: ${message}`, 'pop');
  } finally {
    if (run) await restoreStash(ctx, folder, run);
    offUsage?.();
    deps.setProgress(null);
    deps.setIsDeploying(false);
    switches.deploying = false;
    switches.running = false;
    switches.current = null;
  }
}
