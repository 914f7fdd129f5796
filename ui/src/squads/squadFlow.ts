// A squad run, from the briefing to the last phase: one branch for the run, one back-end
// task per member, the members of a level side by side, each phase's results threaded into
// the next phase's prompts, an optional human review of every phase's diff, the cost limit,
// and the run's records. The back end owns branches, worktrees, task execution and records;
// everything the run decides lives here. Nothing in this module knows React: the owner
// hands in the bridge, its state and its services, and shows what the run publishes.
import type { EventMap, EventName } from '../bridge/events.gen';
import type {
  NotifySound,
  ReviewDecision,
  SquadAgentStatus,
  SquadFlow,
  SquadFlowDeps,
  SquadReview,
  Unlisten,
} from './flowTypes';
import {
  cleanModel,
  composeMemberPrompt,
  costLimitMessage,
  memberFailedMessage,
  nextTokenMilestone,
  phaseSummary,
  summarizeLog,
  tokenWarningMessage,
} from './memberText';
import { phaseLevels } from './phaseLevels';
import { squadMembersFor } from './storedSquads';
import type { SquadMember } from './templates';

export type {
  NotifySound,
  ReviewDecision,
  SquadAgent,
  SquadAgentStatus,
  SquadFlow,
  SquadFlowDeps,
  SquadFlowState,
  SquadProgress,
  SquadReview,
  SquadToast,
  Unlisten,
} from './flowTypes';

export const TEST_CMD_KEY = 'ade_test_cmd';
export const DISPATCH_FILE = '.tavrino/squad_dispatch.json';
export const DEVSERVER_EVENT = 'devserver-started';
const PREVIEW_PORT = 5173;

function errorText(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}

function finiteNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function defaultAnnounceDevServer(port: number): void {
  if (typeof window === 'undefined') return;
  window.dispatchEvent(new CustomEvent(DEVSERVER_EVENT, { detail: { port } }));
}

export function randomBase36(length: number, random: () => number = Math.random): string {
  let text = '';
  while (text.length < length) text += Math.floor(random() * 36).toString(36);
  return text;
}

/** A task id: a random UUID where the platform has one, else time and randomness. */
export function newTaskId(randomUUID: (() => string) | undefined, now: () => number, random: () => number): string {
  if (randomUUID) return randomUUID();
  return `task-${now()}-${randomBase36(6, random)}`;
}

function platformUUID(): (() => string) | undefined {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return typeof c?.randomUUID === 'function' ? () => c.randomUUID!() : undefined;
}

/** The dispatch file's path as the file commands take it (the folder is also the root). */
export function dispatchFilePath(folder: string): string {
  return `${folder.replace(/[\\/]+$/, '')}/${DISPATCH_FILE}`;
}

/** Everything one run keeps while it goes. */
interface Run {
  runId: string;
  squadRunId: string;
  squadName: string;
  briefing: string;
  folder: string;
  branch: string;
  /** Task id -> highest cost and tokens seen. */
  usage: Map<string, { cost: number; tokens: number }>;
  totalCost: number;
  totalTokens: number;
  succeeded: Set<string>;
  failed: Set<string>;
  approveAll: boolean;
  previousSummary: string;
  statusRecorded: boolean;
  testCmdAtSetup: string | null;
}

interface MemberResult {
  role: string;
  ok: boolean;
  summary: string;
}

export function createSquadFlow(deps: SquadFlowDeps): SquadFlow {
  const now = deps.now ?? Date.now;
  const random = deps.random ?? Math.random;
  const randomUUID = deps.randomUUID ?? platformUUID();
  const announceDevServer = deps.announceDevServer ?? defaultAnnounceDevServer;
  // Read once now, so that a storage that stops answering later still gives the last value.
  const testCmdAtSetup = safeRead(TEST_CMD_KEY);

  /** Cleared by abort; the level loop looks at it before and after every level. */
  let deploying = false;
  let running = false;
  /** The run in progress, for abort. */
  let current: { folder: string } | null = null;
  let openReview: SquadReview | null = null;

  function safeRead(key: string): string | null {
    try {
      return deps.storage.read(key);
    } catch {
      return null;
    }
  }

  async function subscribe<K extends EventName>(
    event: K,
    handler: (payload: EventMap[K]) => void,
    failure: string,
  ): Promise<Unlisten | null> {
    try {
      return await deps.listen(event, handler);
    } catch (err) {
      console.error(failure, err);
      return null;
    }
  }

  function notify(title: string, message: string, sound?: NotifySound): void {
    try {
      const pending = deps.notify(title, message, deps.getState().notificationsEnabled, sound);
      if (pending instanceof Promise) pending.catch((err) => console.warn('Notificação desktop indisponível:', err));
    } catch (err) {
      console.warn('Notificação desktop indisponível:', err);
    }
  }

  function setAgentStatus(id: string, status: SquadAgentStatus): void {
    deps.setAgents((agents) => agents.map((a) => (a.id === id ? { ...a, status } : a)));
  }

  function saveAgent(id: string, role: string, folder: string): void {
    deps.invoke('save_agent', { id, role, folder }).catch((err) => console.error('Erro ao salvar agente:', err));
  }

  function recountTotals(run: Run): void {
    let cost = 0;
    let tokens = 0;
    for (const u of run.usage.values()) {
      cost += u.cost;
      tokens += u.tokens;
    }
    run.totalCost = cost;
    run.totalTokens = tokens;
  }

  async function recordStatus(run: Run, status: 'completed' | 'failed'): Promise<void> {
    await deps.invoke('update_squad_run_status', {
      id: run.squadRunId,
      status,
      totalCost: run.totalCost,
      totalTokens: Math.round(run.totalTokens),
    });
    run.statusRecorded = true;
  }

  async function runMember(run: Run, member: SquadMember): Promise<MemberResult> {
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
    const storedTestCmd = safeRead(TEST_CMD_KEY);
    const testCmd = (storedTestCmd ?? run.testCmdAtSetup ?? '').trim();

    const taskId = newTaskId(randomUUID, now, random);
    requestedId = taskId;
    currentId = taskId;
    deps.setAgents((agents) => [
      ...agents.filter((a) => a.id !== taskId),
      { id: taskId, role, folder: run.folder, status: 'working' },
    ]);
    saveAgent(taskId, role, run.folder);

    let ok = false;
    let summary = '';
    try {
      const returned = await deps.invoke('spawn_task', {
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
        saveAgent(usedId, role, run.folder);
      }
      // The task may have ended before its id was known here.
      const early = seen.get(usedId) ?? seen.get(taskId);
      if (early) reason = early.reason;
      const result = early ?? (await outcome);
      ok = result.success;
      if (ok) {
        try {
          summary = summarizeLog(role, await deps.invoke('get_task_logs', { id: currentId }));
        } catch (err) {
          console.error('Erro ao ler logs do agente:', err);
        }
      }
    } catch (err) {
      console.error(`Erro ao executar o agente ${role}:`, err);
      ok = false;
    } finally {
      setAgentStatus(currentId, ok ? 'done' : 'failed');
      release();
    }

    (ok ? run.succeeded : run.failed).add(role);
    try {
      await deps.invoke('record_squad_agent_run', {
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

  /** Shows the phase's diff and waits for the reviewer. */
  function review(title: string, diff: string): Promise<ReviewDecision> {
    return new Promise((resolve) => {
      let settled = false;
      const decide = (decision: ReviewDecision) => {
        if (settled) return;
        settled = true;
        if (openReview === pending) openReview = null;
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
      openReview = pending;
      deps.setReview(pending);
    });
  }

  /** Runs the levels; true when every level passed. */
  async function runLevels(run: Run, members: readonly SquadMember[]): Promise<boolean> {
    const levels = phaseLevels(members);
    for (let k = 0; k < levels.length; k++) {
      if (!deploying) return false;
      const { level, members: group } = levels[k]!;
      const roles = group.map((m) => m.role);
      deps.setProgress({ current: k + 1, total: levels.length, roles });
      const results = await Promise.all(group.map((m) => runMember(run, m)));
      if (results.some((r) => !r.ok) || !deploying) return false;
      run.previousSummary = phaseSummary(results);

      if (deps.getState().interactiveQualityGate && !run.approveAll) {
        let diff = '';
        try {
          diff = await deps.invoke('get_git_diff', { folder: run.folder, rev: `${run.branch}~1..${run.branch}` });
        } catch (err) {
          console.error('Erro ao obter diff da fase:', err);
        }
        const roleList = roles.join(', ');
        notify('Tavrino: Quality Gate Aguardando', `Revisão de diff pendente para Fase ${level} (${roleList}).`);
        const decision = await review(`Fase ${level} (${roleList})`, typeof diff === 'string' ? diff : '');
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

  /** Indexing, preview and graph refresh after a good run; none of them holds the run up. */
  function followUps(folder: string): void {
    deps.invoke('index_workspace', { folder }).catch((err) => console.error('Erro ao indexar workspace:', err));
    deps
      .invoke('detect_workspace_server', { folder })
      .then(async (info) => {
        if (info?.has_index_html !== true || info.is_server_running !== false) return;
        const port = await deps.invoke('start_preview_server', { folder, preferredPort: PREVIEW_PORT });
        if (port) announceDevServer(port);
      })
      .catch((err) => console.error('Falha ao iniciar preview após o squad:', err));
    if (deps.getState().autoGraphify) {
      deps
        .invoke('run_graphify', { folder })
        .then((result) => {
          if (result?.success) deps.toast.success(`Grafo Graphify atualizado (${result.nodes_count} nós).`);
        })
        .catch((err) => console.error('Falha ao atualizar grafo Graphify:', err));
    }
  }

  async function deploy(squadName?: string, briefingArg?: string): Promise<void> {
    const start = deps.getState();
    const briefing = briefingArg ?? start.briefing;
    const name = squadName ? squadName : start.squad;
    if (briefing.trim() === '') {
      deps.toast.error('Digite o briefing.');
      return;
    }
    // The Deploy button is disabled and dispatch requests wait while a run is going.
    if (running) return;
    running = true;
    deploying = true;
    deps.setIsDeploying(true);

    let folder = start.folder;
    if (!folder) {
      let chosen: string | null = null;
      try {
        chosen = await deps.pickFolder({ title: 'Selecione a pasta raiz do projeto' });
      } catch (err) {
        console.error('Erro ao abrir seletor de pasta:', err);
      }
      if (!chosen) {
        running = false;
        deploying = false;
        deps.setIsDeploying(false);
        return;
      }
      folder = chosen;
      deps.setFolder(chosen);
    }
    current = { folder };

    const members = squadMembersFor(start.squads, name);
    try {
      await deps.invoke('clear_all_agents', {});
    } catch (err) {
      console.error('Erro ao limpar agentes:', err);
    }
    deps.setAgents(() => []);
    deps.resetCostTracking();

    let run: Run | null = null;
    let created = false;
    let offUsage: Unlisten | null = null;
    try {
      const runId = randomBase36(8, random);
      run = {
        runId,
        squadRunId: `squad-run-${runId}`,
        squadName: name,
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
        testCmdAtSetup,
      };
      const r = run;
      r.branch = await deps.invoke('init_squad_branch', { folder, runId });
      await deps.invoke('create_squad_run', { id: r.squadRunId, briefing, squadName: name, branchName: r.branch, folder });
      created = true;
      offUsage = await subscribe(
        'token-usage',
        (p) => {
          if (typeof p?.id !== 'string' || p.id === '') return;
          const before = r.usage.get(p.id) ?? { cost: 0, tokens: 0 };
          r.usage.set(p.id, {
            cost: Math.max(before.cost, finiteNumber(p.cost)),
            tokens: Math.max(before.tokens, finiteNumber(p.tokens)),
          });
          recountTotals(r);
        },
        'Erro ao registrar listener de tokens do squad:',
      );

      const passed = await runLevels(r, members);
      if (!r.statusRecorded) await recordStatus(r, passed ? 'completed' : 'failed');
      if (passed) {
        notify('Tavrino: Squad Concluído!', `Pipeline ${name} finalizado com sucesso.`);
        followUps(folder);
      } else {
        notify('Tavrino: Squad Falhou', `Pipeline ${name} encerrou com pendências.`, 'pop');
      }
    } catch (err) {
      const message = errorText(err);
      deps.toast.error(`Erro no deploy: ${message}`);
      if (run && created && !run.statusRecorded) {
        try {
          await recordStatus(run, 'failed');
        } catch (recordErr) {
          console.error('Erro ao registrar falha do squad:', recordErr);
        }
      }
      notify('Tavrino: Erro no Squad', `Falha na execução do squad ${name}: ${message}`, 'pop');
    } finally {
      if (run) {
        try {
          const restored = await deps.invoke('restore_squad_stash', { folder, runId: run.runId });
          if (restored === false) {
            deps.toast.error(
              'Aviso: Existem alterações locais em stash que não puderam ser restauradas automaticamente por conflito.',
            );
          }
        } catch (err) {
          console.error('Erro ao restaurar stash do squad:', err);
        }
      }
      offUsage?.();
      deps.setProgress(null);
      deps.setIsDeploying(false);
      deploying = false;
      running = false;
      current = null;
    }
  }

  async function abort(): Promise<void> {
    deploying = false;
    deps.setIsDeploying(false);
    deps.setProgress(null);
    const folder = current?.folder || deps.getState().folder;
    if (folder) {
      try {
        await deps.invoke('kill_folder_processes', { folder });
      } catch (err) {
        console.error('Erro ao encerrar processos do squad:', err);
      }
      try {
        const path = dispatchFilePath(folder);
        const request = JSON.parse(await deps.invoke('read_file', { path, root: folder })) as unknown;
        if (typeof request === 'object' && request !== null && !Array.isArray(request)) {
          const status = (request as { status?: unknown }).status;
          if (status === 'pending' || status === 'dispatched') {
            const contents = JSON.stringify({ ...(request as object), status: 'cancelled' }, null, 2);
            await deps.invoke('write_file', { path, contents, root: folder });
          }
        }
      } catch {
        // No request file, or one we cannot read: nothing is waiting to be cancelled.
      }
    } else {
      try {
        await deps.invoke('kill_all_agents', {});
      } catch (err) {
        console.error('Erro ao encerrar agentes:', err);
      }
    }
    openReview?.abort();
    deps.setAgents((agents) => agents.map((a) => (a.status === 'working' ? { ...a, status: 'failed' } : a)));
    deps.toast.error('Squad interrompido com sucesso.');
  }

  return { deploy, abort, isRunning: () => running };
}
