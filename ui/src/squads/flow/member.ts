// One member of a level: its back-end task from the prompt to the recorded result, with its
// token warnings and the cost limit checked before it starts.
import {
  cleanModel,
  composeMemberPrompt,
  costLimitMessage,
  memberFailedMessage,
  nextTokenMilestone,
  summarizeLog,
  tokenWarningMessage,
} from '../memberText';
import type { SquadMember } from '../templates';
import {
  finiteNumber,
  newTaskId,
  safeRead,
  saveAgent,
  setAgentStatus,
  subscribe,
  TEST_CMD_KEY,
  type FlowContext,
  type Run,
} from './context';

export interface MemberResult {
  role: string;
  ok: boolean;
  summary: string;
}

export async function runMember(ctx: FlowContext, run: Run, member: SquadMember): Promise<MemberResult> {
  const { deps } = ctx;
  const { role } = member;
  let requestedId = '';
  let currentId = '';
  let maxCost = 0;
  let maxTokens = 0;
  let lastWarning = 0;
  let reason: string | undefined;
  const seen = new Map<string, { success: boolean; reason: string | undefined }>();
  // Usage is remembered by id too: the back end may report under its own id before
  // spawn_task has told us which id that is.
  const usageById = new Map<string, { cost: number; tokens: number }>();
  const takeUsage = (cost: number, tokens: number) => {
    maxCost = Math.max(maxCost, cost);
    maxTokens = Math.max(maxTokens, tokens);
    const milestone = nextTokenMilestone(maxTokens, lastWarning);
    if (milestone !== null) {
      lastWarning = milestone;
      deps.toast(tokenWarningMessage(role, milestone), { icon: '⚠️' });
    }
  };
  let deliver: (outcome: { success: boolean }) => void = () => {};
  const outcome = new Promise<{ success: boolean }>((resolve) => {
    deliver = resolve;
  });
  const isMine = (id: unknown) => typeof id === 'string' && id !== '' && (id === currentId || id === requestedId);

  // Both subscriptions exist before the task does, so nothing it reports is missed.
  const offTokens = await subscribe(
    ctx,
    'token-usage',
    (p) => {
      if (typeof p?.id !== 'string' || p.id === '') return;
      const cost = finiteNumber(p.cost);
      const tokens = finiteNumber(p.tokens);
      const before = usageById.get(p.id);
      usageById.set(p.id, { cost: Math.max(before?.cost ?? 0, cost), tokens: Math.max(before?.tokens ?? 0, tokens) });
      if (isMine(p.id)) takeUsage(cost, tokens);
    },
    'Erro ao registrar listener de tokens do agente:',
  );
  const offFinished = await subscribe(
    ctx,
    'task-finished',
    (p) => {
      if (typeof p?.id !== 'string') return;
      const finished = { success: p.success === true, reason: typeof p.reason === 'string' ? p.reason : undefined };
      seen.set(p.id, finished);
      if (isMine(p.id)) {
        reason = finished.reason;
        deliver(finished);
      }
    },
    'Erro ao registrar listener de término da tarefa:',
  );
  const release = () => {
    offTokens?.();
    offFinished?.();
  };

  const state = deps.getState();
  if (state.costLimitEnabled && state.totalCost > state.costLimit) {
    deps.toast.error(costLimitMessage(state.costLimit));
    run.failed.add(role);
    release();
    return { role, ok: false, summary: '' };
  }

  const prompt = composeMemberPrompt(member.prompt, role, run.previousSummary, run.briefing);
  const model = cleanModel(state.model);
  const storedTestCmd = safeRead(ctx, TEST_CMD_KEY);
  const testCmd = (storedTestCmd ?? run.testCmdAtSetup ?? '').trim();

  const taskId = newTaskId(ctx.randomUUID, ctx.now, ctx.random);
  requestedId = taskId;
  currentId = taskId;
  deps.setAgents((agents) => [
    ...agents.filter((a) => a.id !== taskId),
    { id: taskId, role, folder: run.folder, status: 'working' },
  ]);
  saveAgent(ctx, taskId, role, run.folder);

  let ok = false;
  let summary = '';
  try {
    const returned = await deps.bridge.invoke('spawn_task', {
      folder: run.folder,
      prompt,
      model,
      effort: state.selectedEffort,
      squadBranch: run.branch,
      testCmd: testCmd === '' ? null : testCmd,
      taskId,
    });
    const usedId = typeof returned === 'string' && returned !== '' ? returned : taskId;
    if (usedId !== taskId) {
      currentId = usedId;
      const earlyUsage = usageById.get(usedId);
      if (earlyUsage) takeUsage(earlyUsage.cost, earlyUsage.tokens);
      deps.setAgents((agents) => agents.map((a) => (a.id === taskId ? { ...a, id: usedId } : a)));
      saveAgent(ctx, usedId, role, run.folder);
    }
    // The task may have ended before its id was known here.
    const early = seen.get(usedId) ?? seen.get(taskId);
    if (early) reason = early.reason;
    const result = early ?? (await outcome);
    ok = result.success;
    if (ok) {
      try {
        summary = summarizeLog(role, await deps.bridge.invoke('get_task_logs', { id: currentId }));
      } catch (err) {
        console.error('Erro ao ler logs do agente:', err);
      }
    }
  } catch (err) {
    console.error(`Erro ao executar o agente ${role}:`, err);
    ok = false;
  } finally {
    setAgentStatus(ctx, currentId, ok ? 'done' : 'failed');
    release();
  }

  (ok ? run.succeeded : run.failed).add(role);
  try {
    await deps.bridge.invoke('record_squad_agent_run', {
      id: currentId,
      squadRunId: run.squadRunId,
      role,
      cost: maxCost,
      tokens: Math.round(maxTokens),
      status: ok ? 'completed' : 'failed',
    });
  } catch (err) {
    console.error('Erro ao registrar execução do agente:', err);
  }
  if (!ok) deps.toast.error(memberFailedMessage(role, reason));
  return { role, ok, summary: ok ? summary : '' };
}
