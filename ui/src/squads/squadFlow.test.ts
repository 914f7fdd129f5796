import { describe, expect, it, vi } from 'vitest';

import { FakeBridge, until } from '../bridge/fakeBridge';
import { FakeShell } from './fakeShell';
import { composeMemberPrompt } from './memberText';
import { createSquadFlow, type SquadFlowState } from './squadFlow';
import type { SquadMember } from './templates';

const FOLDER = '/work/project';
const BRIEFING = 'Construa o app de tarefas';

function setup(members: SquadMember[], state: Partial<SquadFlowState> = {}) {
  const backEnd = FakeBridge.backEnd();
  const shell = new FakeShell({ folder: FOLDER, briefing: BRIEFING, squads: { Outro: [], Test: members }, squad: 'Test', ...state });
  const flow = createSquadFlow(shell.deps(backEnd));
  return { backEnd, shell, flow };
}

const RUN_ORDER = [
  'clear_all_agents',
  'init_squad_branch',
  'create_squad_run',
  'save_agent',
  'spawn_task',
  'record_squad_agent_run',
  'update_squad_run_status',
  'restore_squad_stash',
];

function roleOf(prompt: string): string {
  return /exclusivamente como "([^"]+)"/.exec(prompt)?.[1] ?? '';
}

describe('squad deploy', () => {
  it('runs a two-level squad in order, threads the summary, records everything and restores the stash', async () => {
    const { backEnd, shell, flow } = setup(
      [
        { role: 'Arquiteto', prompt: 'Projete.', phase: 1 },
        { role: 'Dev', prompt: 'Implemente.', phase: 2 },
      ],
      { model: 'claude-sonnet-4!', selectedEffort: 'max', autoGraphify: true },
    );
    shell.storage.set('ade_test_cmd', '  npm test  ');
    backEnd.script = (n) =>
      n === 0
        ? {
            usage: [
              { tokens: 1000, cost: 0.1 },
              { tokens: 1500.6, cost: 0.25 },
            ],
            log: '\u001b[32m● Write src/a.ts\u001b[0m\r\n$ npm test\n✔ Finalizado com sucesso\n',
          }
        : { usage: [{ tokens: 2000, cost: 0.5 }], log: 'pronto' };
    backEnd.answer('detect_workspace_server', () => ({ has_index_html: true, is_server_running: false }));
    backEnd.answer('start_preview_server', () => 5174);
    backEnd.answer('run_graphify', () => ({ success: true, message: '', nodes_count: 42, edges_count: 7 }));

    await flow.deploy();

    expect(backEnd.order(RUN_ORDER)).toEqual([
      'clear_all_agents',
      'init_squad_branch',
      'create_squad_run',
      'save_agent',
      'spawn_task',
      'record_squad_agent_run',
      'save_agent',
      'spawn_task',
      'record_squad_agent_run',
      'update_squad_run_status',
      'restore_squad_stash',
    ]);
    const [init] = backEnd.argsOf('init_squad_branch');
    const runId = String(init!.runId);
    expect(runId).toMatch(/^[0-9a-z]{8}$/);
    expect(init).toEqual({ folder: FOLDER, runId });
    const squadRunId = `squad-run-${runId}`;
    expect(backEnd.argsOf('create_squad_run')).toEqual([
      { id: squadRunId, briefing: BRIEFING, squadName: 'Test', branchName: backEnd.branch, folder: FOLDER },
    ]);
    expect(backEnd.argsOf('save_agent')).toEqual([
      { id: 'task-uuid-1', role: 'Arquiteto', folder: FOLDER },
      { id: 'task-uuid-2', role: 'Dev', folder: FOLDER },
    ]);

    const spawns = backEnd.argsOf('spawn_task');
    expect(spawns[0]).toEqual({
      folder: FOLDER,
      prompt: composeMemberPrompt('Projete.', 'Arquiteto', '', BRIEFING),
      model: 'claude-sonnet-4',
      effort: 'max',
      squadBranch: backEnd.branch,
      testCmd: 'npm test',
      taskId: 'task-uuid-1',
    });
    const summary = 'Papel: Arquiteto\nArquivos e ações principais:\n- Write src/a.ts\n- ✔ Finalizado com sucesso';
    expect(spawns[1]!.prompt).toBe(composeMemberPrompt('Implemente.', 'Dev', `--- Arquiteto ---\n${summary}`, BRIEFING));

    expect(backEnd.argsOf('record_squad_agent_run')).toEqual([
      { id: 'task-uuid-1', squadRunId, role: 'Arquiteto', cost: 0.25, tokens: 1501, status: 'completed' },
      { id: 'task-uuid-2', squadRunId, role: 'Dev', cost: 0.5, tokens: 2000, status: 'completed' },
    ]);
    expect(backEnd.argsOf('update_squad_run_status')).toEqual([
      { id: squadRunId, status: 'completed', totalCost: 0.75, totalTokens: 3501 },
    ]);
    expect(backEnd.argsOf('restore_squad_stash')).toEqual([{ folder: FOLDER, runId }]);

    expect(shell.agents).toEqual([
      { id: 'task-uuid-1', role: 'Arquiteto', folder: FOLDER, status: 'done' },
      { id: 'task-uuid-2', role: 'Dev', folder: FOLDER, status: 'done' },
    ]);
    expect(shell.progress).toEqual([
      { current: 1, total: 2, roles: ['Arquiteto'] },
      { current: 2, total: 2, roles: ['Dev'] },
      null,
    ]);
    expect(shell.deploying).toEqual([true, false]);
    expect(shell.costResets).toBe(1);
    expect(shell.notifications).toEqual([
      { title: 'Tavrino: Squad Concluído!', message: 'Pipeline Test finalizado com sucesso.', enabled: true },
    ]);
    expect(backEnd.listenerCount('token-usage')).toBe(0);
    expect(backEnd.listenerCount('task-finished')).toBe(0);
    expect(flow.isRunning()).toBe(false);

    // The follow-ups do not hold the run up; they finish on their own.
    await until(() => shell.devServerPorts.length > 0 && shell.toasts.some((t) => t.message.startsWith('Grafo')));
    expect(backEnd.argsOf('index_workspace')).toEqual([{ folder: FOLDER }]);
    expect(backEnd.argsOf('start_preview_server')).toEqual([{ folder: FOLDER, preferredPort: 5173 }]);
    expect(shell.devServerPorts).toEqual([5174]);
    expect(shell.toasts).toContainEqual({ kind: 'success', message: 'Grafo Graphify atualizado (42 nós).' });
  });

  it('stops after the level of a failed member, lets its level-mates finish and names the reason', async () => {
    const { backEnd, shell, flow } = setup([
      { role: 'A', prompt: 'a', phase: 1 },
      { role: 'B', prompt: 'b', phase: 1 },
      { role: 'C', prompt: 'c', phase: 2 },
    ]);
    backEnd.script = (_n, prompt) => (roleOf(prompt) === 'A' ? { success: false, reason: 'quality_gate' } : {});

    await flow.deploy();

    expect(backEnd.tasks.map((t) => roleOf(t.prompt))).toEqual(['A', 'B']);
    const records = backEnd.argsOf('record_squad_agent_run').map((r) => [r.role, r.status]);
    expect(records).toEqual(expect.arrayContaining([['A', 'failed'], ['B', 'completed']]));
    expect(records).toHaveLength(2);
    expect(shell.errors()).toEqual(['Agente "A" falhou: Falha no Quality Gate de testes']);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'failed' });
    expect(shell.notifications).toEqual([
      { title: 'Tavrino: Squad Falhou', message: 'Pipeline Test encerrou com pendências.', enabled: true, sound: 'pop' },
    ]);
    expect(backEnd.argsOf('restore_squad_stash')).toHaveLength(1);
    expect(backEnd.argsOf('index_workspace')).toHaveLength(0);
    expect(shell.agents.map((a) => [a.role, a.status])).toEqual([
      ['A', 'failed'],
      ['B', 'done'],
    ]);
  });

  it('aborts in the middle: kills the folder, cancels the dispatch request, fails the running agents', async () => {
    const { backEnd, shell, flow } = setup([
      { role: 'A', prompt: 'a', phase: 1 },
      { role: 'B', prompt: 'b', phase: 2 },
    ]);
    const dispatchPath = `${FOLDER}/.tavrino/squad_dispatch.json`;
    const request = { status: 'dispatched', timestamp: 1712, squad: 'Test', briefing: 'x' };
    backEnd.files.set(dispatchPath, JSON.stringify(request));
    backEnd.script = () => ({ hold: true });

    const run = flow.deploy();
    await until(() => backEnd.tasks.length === 1);
    expect(shell.agents).toEqual([{ id: 'task-uuid-1', role: 'A', folder: FOLDER, status: 'working' }]);
    await flow.abort();
    // The deploying flag is off at once, but the run is still ending: the cockpit holds a
    // new dispatch request back on this, or the request would be taken and then ignored.
    expect(shell.deploying.at(-1)).toBe(false);
    expect(flow.isRunning()).toBe(true);
    await run;
    expect(flow.isRunning()).toBe(false);

    expect(backEnd.argsOf('kill_folder_processes')).toEqual([{ folder: FOLDER }]);
    expect(backEnd.argsOf('write_file')).toEqual([
      { path: dispatchPath, root: FOLDER, contents: JSON.stringify({ ...request, status: 'cancelled' }, null, 2) },
    ]);
    expect(backEnd.tasks).toHaveLength(1);
    expect(shell.agents.map((a) => a.status)).toEqual(['failed']);
    expect(shell.errors()).toEqual(expect.arrayContaining(['Squad interrompido com sucesso.', 'Agente "A" falhou: Cancelado']));
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'failed' });
    expect(backEnd.argsOf('restore_squad_stash')).toHaveLength(1);
    expect(shell.notifications.map((n) => n.title)).toEqual(['Tavrino: Squad Falhou']);
    expect(shell.deploying.at(-1)).toBe(false);
    expect(shell.progress.at(-1)).toBeNull();
  });

  it.each([
    ['pending', true],
    ['dispatched', true],
    ['completed', false],
    ['cancelled', false],
  ])('abort rewrites a dispatch request in status %s: %s', async (status, rewritten) => {
    const { backEnd, flow } = setup([]);
    backEnd.files.set(`${FOLDER}/.tavrino/squad_dispatch.json`, JSON.stringify({ status, timestamp: 1 }));
    await flow.abort();
    expect(backEnd.argsOf('write_file')).toHaveLength(rewritten ? 1 : 0);
  });

  it('aborts without a folder by killing every agent', async () => {
    const { backEnd, shell, flow } = setup([], { folder: '' });
    await flow.abort();
    expect(backEnd.order(['kill_all_agents', 'kill_folder_processes', 'read_file'])).toEqual(['kill_all_agents']);
    expect(shell.errors()).toEqual(['Squad interrompido com sucesso.']);
  });

  it('fails every member of the next phase at once when the cost limit is already exceeded', async () => {
    const { backEnd, shell, flow } = setup([
      { role: 'A', prompt: 'a', phase: 1 },
      { role: 'B', prompt: 'b', phase: 2 },
      { role: 'C', prompt: 'c', phase: 2 },
    ]);
    // The shell's global cost total rises while A works.
    backEnd.script = () => {
      shell.state = { ...shell.state, totalCost: 12.5 };
      return { usage: [{ tokens: 10, cost: 12.5 }] };
    };

    await flow.deploy();

    expect(backEnd.tasks).toHaveLength(1);
    expect(shell.errors()).toEqual(['Limite de custo atingido ($10). Abortando.', 'Limite de custo atingido ($10). Abortando.']);
    expect(backEnd.argsOf('record_squad_agent_run').map((r) => r.role)).toEqual(['A']);
    expect(backEnd.argsOf('save_agent').map((r) => r.role)).toEqual(['A']);
    expect(backEnd.argsOf('update_squad_run_status')).toEqual([
      expect.objectContaining({ status: 'failed', totalCost: 12.5, totalTokens: 10 }),
    ]);
    expect(backEnd.listenerCount('task-finished')).toBe(0);
  });

  it('ignores the cost total when the limit is off', async () => {
    const { backEnd, flow } = setup(
      [
        { role: 'A', prompt: 'a' },
        { role: 'B', prompt: 'b' },
      ],
      { totalCost: 50, costLimitEnabled: false },
    );
    await flow.deploy();
    expect(backEnd.tasks).toHaveLength(2);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'completed' });
  });

  it('follows the back end to the id it chose, even when the task ended before spawn_task answered', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }]);
    backEnd.script = () => ({ returnId: 'backend-7', finishBeforeReturn: true, usage: [{ tokens: 300, cost: 0.02 }], log: 'ok' });

    await flow.deploy();

    expect(backEnd.argsOf('save_agent')).toEqual([
      { id: 'task-uuid-1', role: 'A', folder: FOLDER },
      { id: 'backend-7', role: 'A', folder: FOLDER },
    ]);
    expect(shell.agents).toEqual([{ id: 'backend-7', role: 'A', folder: FOLDER, status: 'done' }]);
    expect(backEnd.argsOf('get_task_logs')).toEqual([{ id: 'backend-7' }]);
    expect(backEnd.argsOf('record_squad_agent_run')).toEqual([
      expect.objectContaining({ id: 'backend-7', cost: 0.02, tokens: 300, status: 'completed' }),
    ]);
  });

  it('warns at each new million tokens and keeps going', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'Dev', prompt: 'a' }]);
    backEnd.script = () => ({
      usage: [600_000, 1_200_000, 1_900_000, 2_500_000].map((tokens) => ({ tokens, cost: 1 })),
    });
    await flow.deploy();
    expect(shell.toasts.filter((t) => t.icon === '⚠️')).toEqual([
      {
        kind: 'neutral',
        icon: '⚠️',
        message: `Aviso: Agente "Dev" atingiu ${(1_000_000).toLocaleString()} tokens. Continuando execução...`,
      },
      {
        kind: 'neutral',
        icon: '⚠️',
        message: `Aviso: Agente "Dev" atingiu ${(2_000_000).toLocaleString()} tokens. Continuando execução...`,
      },
    ]);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'completed', totalTokens: 2_500_000 });
  });

  it('fails a member whose task cannot start, with the generic reason', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }]);
    backEnd.script = () => ({ spawnError: 'claude not found' });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    await flow.deploy();
    expect(log).toHaveBeenCalledWith('Erro ao executar o agente A:', new Error('claude not found'));
    log.mockRestore();
    expect(shell.errors()).toEqual(['Agente "A" falhou: Erro de execução']);
    expect(backEnd.argsOf('record_squad_agent_run')).toEqual([expect.objectContaining({ id: 'task-uuid-1', status: 'failed' })]);
    expect(shell.agents.map((a) => a.status)).toEqual(['failed']);
  });

  it('records the run as failed when a dependency is missing, after creating it', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a', dependsOn: ['Z'] }]);
    await flow.deploy();
    const message = 'Dependência "Z" de "A" não existe.';
    expect(shell.errors()).toEqual([`Erro no deploy: ${message}`]);
    expect(backEnd.order(RUN_ORDER)).toEqual([
      'clear_all_agents',
      'init_squad_branch',
      'create_squad_run',
      'update_squad_run_status',
      'restore_squad_stash',
    ]);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'failed', totalCost: 0, totalTokens: 0 });
    expect(shell.notifications).toEqual([
      { title: 'Tavrino: Erro no Squad', message: `Falha na execução do squad Test: ${message}`, enabled: true, sound: 'pop' },
    ]);
    expect(shell.deploying).toEqual([true, false]);
  });

  it('does not record a run that was never created, but still restores the stash', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }]);
    backEnd.answer('init_squad_branch', () => {
      throw new Error('not a git repository');
    });
    await flow.deploy();
    expect(shell.errors()).toEqual(['Erro no deploy: not a git repository']);
    expect(backEnd.order(RUN_ORDER)).toEqual(['clear_all_agents', 'init_squad_branch', 'restore_squad_stash']);
  });

  it('warns when the stash could not be restored', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }]);
    backEnd.answer('restore_squad_stash', () => false);
    await flow.deploy();
    expect(shell.errors()).toEqual([
      'Aviso: Existem alterações locais em stash que não puderam ser restauradas automaticamente por conflito.',
    ]);
  });

  it('asks for the briefing before anything else', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }], { briefing: '   ' });
    await flow.deploy();
    expect(shell.errors()).toEqual(['Digite o briefing.']);
    expect(backEnd.calls).toEqual([]);
    expect(shell.deploying).toEqual([]);
  });

  it('asks for a folder when none is open; cancelling ends the deploy', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }], { folder: '' });
    await flow.deploy();
    expect(shell.folderTitles).toEqual(['Selecione a pasta raiz do projeto']);
    expect(shell.deploying).toEqual([true, false]);
    expect(backEnd.calls).toEqual([]);

    shell.folderChoice = '/home/u/novo';
    await flow.deploy();
    expect(shell.state.folder).toBe('/home/u/novo');
    expect(backEnd.argsOf('init_squad_branch')[0]).toMatchObject({ folder: '/home/u/novo' });
    expect(backEnd.argsOf('spawn_task')[0]).toMatchObject({ folder: '/home/u/novo' });
  });

  it('uses the squad and briefing it is given, and the first squad for an unknown name', async () => {
    const { backEnd, flow } = setup([{ role: 'A', prompt: 'a' }]);
    await flow.deploy('Test', 'Outro objetivo');
    expect(backEnd.argsOf('create_squad_run')[0]).toMatchObject({ squadName: 'Test', briefing: 'Outro objetivo' });
    expect(String(backEnd.argsOf('spawn_task')[0]!.prompt)).toContain('[Objetivo Geral do Projeto:\nOutro objetivo]');

    // "Outro" (the first squad of the map) has no members: the run passes with nothing to do.
    await flow.deploy('Não existe');
    expect(backEnd.argsOf('spawn_task')).toHaveLength(1);
    expect(backEnd.argsOf('update_squad_run_status')[1]).toMatchObject({ status: 'completed' });
  });

  it('sends no test command when none is stored', async () => {
    const { backEnd, flow } = setup([{ role: 'A', prompt: 'a' }], { model: '' });
    await flow.deploy();
    expect(backEnd.argsOf('spawn_task')[0]).toMatchObject({ testCmd: null, model: 'default' });
  });
});

describe('quality gate', () => {
  const threePhases: SquadMember[] = [
    { role: 'A', prompt: 'a', phase: 1 },
    { role: 'B', prompt: 'b', phase: 2 },
    { role: 'C', prompt: 'c', phase: 3 },
  ];
  const DIFF = 'diff --git a/x.ts b/x.ts\n+const x = 1;\n';

  function gated() {
    const s = setup(threePhases, { interactiveQualityGate: true });
    s.backEnd.answer('get_git_diff', () => DIFF);
    return s;
  }

  it('shows each phase for review; approve all skips the later reviews and turns the gate off', async () => {
    const { backEnd, shell, flow } = gated();
    const run = flow.deploy();
    await until(() => shell.review !== null);
    expect(shell.review).toMatchObject({ title: 'Fase 1 (A)', diff: DIFF });
    expect(backEnd.argsOf('get_git_diff')).toEqual([{ folder: FOLDER, rev: `${backEnd.branch}~1..${backEnd.branch}` }]);
    expect(shell.notifications).toEqual([
      { title: 'Tavrino: Quality Gate Aguardando', message: 'Revisão de diff pendente para Fase 1 (A).', enabled: true },
    ]);
    expect(backEnd.tasks).toHaveLength(1);

    shell.review!.approveAll();
    await run;

    expect(shell.reviews).toHaveLength(1);
    expect(shell.review).toBeNull();
    expect(shell.gateChanges).toEqual([false]);
    expect(shell.toasts).toContainEqual({
      kind: 'success',
      message: 'Modo autônomo ativado: todas as próximas etapas serão concluídas sem novas aprovações.',
    });
    expect(backEnd.tasks).toHaveLength(3);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'completed' });
  });

  it('waits for every approval in turn', async () => {
    const { backEnd, shell, flow } = gated();
    const run = flow.deploy();
    for (const title of ['Fase 1 (A)', 'Fase 2 (B)', 'Fase 3 (C)']) {
      await until(() => shell.review !== null);
      expect(shell.review!.title).toBe(title);
      shell.review!.approve();
    }
    await run;
    expect(shell.gateChanges).toEqual([]);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'completed' });
  });

  it('cancels the run when the reviewer aborts', async () => {
    const { backEnd, shell, flow } = gated();
    const run = flow.deploy();
    await until(() => shell.review !== null);
    shell.review!.abort();
    await run;
    expect(shell.errors()).toEqual(['Pipeline cancelada pelo Quality Gate.']);
    expect(backEnd.tasks).toHaveLength(1);
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'failed' });
  });

  it('closes an open review when the squad is stopped', async () => {
    const { shell, flow } = gated();
    const run = flow.deploy();
    await until(() => shell.review !== null);
    await flow.abort();
    await run;
    expect(shell.review).toBeNull();
    expect([...shell.errors()].sort()).toEqual(['Pipeline cancelada pelo Quality Gate.', 'Squad interrompido com sucesso.']);
  });

  it('reviews an empty diff when the diff cannot be read', async () => {
    const { backEnd, shell, flow } = setup([{ role: 'A', prompt: 'a' }], { interactiveQualityGate: true });
    backEnd.answer('get_git_diff', () => {
      throw new Error('bad revision');
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const run = flow.deploy();
    await until(() => shell.review !== null);
    expect(shell.review!.diff).toBe('');
    expect(log).toHaveBeenCalledWith('Erro ao obter diff da fase:', new Error('bad revision'));
    log.mockRestore();
    shell.review!.approve();
    await run;
    expect(backEnd.argsOf('update_squad_run_status')[0]).toMatchObject({ status: 'completed' });
  });
});
