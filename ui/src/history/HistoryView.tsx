// The history tab: the recorded squad runs page by page, the totals over all of them, and
// per run its agents' breakdown and the actions on its branch and report. Everything shown
// comes from the database through the bridge; names, roles and briefings are stored text
// written by whoever ran the squad, so they are only ever put on screen as text.
import { useCallback, useEffect, useRef, useState } from 'react';

import type { BridgePort } from '../bridge/port';
import type { MetricsSummary, SquadAgentRun, SquadRun } from '../bridge/records';
import { errorText } from '../common/errors';
import { HistoryIcon } from '../common/icons';
import { toast } from '../common/toast';
import { messageBox, pickSavePath } from '../dialogs';
import { joinPath, parentOf } from '../dialogs/paths';
import {
  acceptedSummary,
  actionFolder,
  consumption,
  costText,
  groupLine,
  hasNextPage,
  hasPreviousPage,
  isInside,
  pageArgs,
  pruneFolder,
  pruneMessage,
  reportFileName,
  runCountText,
  showTiles,
  statusBadge,
  tokensText,
} from './historyRules';
import { PullRequestDialog } from './PullRequestDialog';
import './history.css';

export interface HistoryViewProps {
  bridge: BridgePort;
  /** The project folder in front ("" or "." when none). */
  folder: string;
  /** Puts the run's briefing and squad (and its folder) into the cockpit and shows it. */
  onLoadInCockpit: (run: SquadRun) => void;
}

type Breakdown = { state: 'loading' } | { state: 'failed' } | { state: 'loaded'; agents: SquadAgentRun[] };

const NO_FOLDER = 'Pasta do projeto não definida';

function Badge({ status }: { status: string }) {
  const badge = statusBadge(status);
  return (
    <span className={`hi-badge hi-badge-${badge.tone}`} data-testid="history-badge" data-status={status}>
      {badge.label}
    </span>
  );
}

/** The copy command through a text area, for pages without the clipboard service. */
function copyThroughTextArea(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.opacity = '0';
  document.body.appendChild(area);
  area.select();
  try {
    return document.execCommand('copy');
  } finally {
    area.remove();
  }
}

async function copyText(text: string): Promise<void> {
  if (navigator.clipboard?.writeText) {
    try {
      await navigator.clipboard.writeText(text);
      return;
    } catch {
      // A page without focus or permission is refused; the copy command may still work.
    }
  }
  if (!copyThroughTextArea(text)) throw new Error('a área de transferência recusou o texto');
}

export function HistoryView({ bridge, folder, onLoadInCockpit }: HistoryViewProps) {
  const [runs, setRuns] = useState<SquadRun[]>([]);
  const [summary, setSummary] = useState<MetricsSummary | null>(null);
  const [page, setPage] = useState(0);
  const [loading, setLoading] = useState(true);
  const [failed, setFailed] = useState(false);
  const [openRun, setOpenRun] = useState<string | null>(null);
  const [breakdowns, setBreakdowns] = useState<Record<string, Breakdown>>({});
  const [busy, setBusy] = useState<string | null>(null);
  const [prRun, setPrRun] = useState<SquadRun | null>(null);
  const request = useRef(0);
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = useCallback(
    async (target: number) => {
      const mine = ++request.current;
      setLoading(true);
      try {
        const [listed, metrics] = await Promise.all([
          bridge.invoke('list_squad_runs', pageArgs(target)),
          // The totals are a bonus: the list is shown even when they cannot be read.
          bridge.invoke('get_squad_metrics_summary', {}).catch(() => null),
        ]);
        if (mine !== request.current || !mounted.current) return;
        setRuns(listed);
        setPage(target);
        setFailed(false);
        const taken = acceptedSummary(metrics);
        if (taken) setSummary(taken);
      } catch (err) {
        if (mine !== request.current || !mounted.current) return;
        console.error('Erro ao listar execuções:', err);
        setFailed(true);
      } finally {
        if (mine === request.current && mounted.current) setLoading(false);
      }
    },
    [bridge],
  );

  useEffect(() => {
    void load(0);
  }, [load]);

  /** Runs one run action at a time; the others wait disabled until it ends. */
  const act = async (key: string, work: () => Promise<void>) => {
    if (busy !== null) return;
    setBusy(key);
    try {
      await work();
    } finally {
      if (mounted.current) setBusy(null);
    }
  };

  const toggleAgents = async (run: SquadRun) => {
    if (openRun === run.id) {
      setOpenRun(null);
      return;
    }
    setOpenRun(run.id);
    const known = breakdowns[run.id];
    if (known && known.state !== 'failed') return;
    setBreakdowns((b) => ({ ...b, [run.id]: { state: 'loading' } }));
    try {
      const agents = await bridge.invoke('list_squad_agent_runs', { squadRunId: run.id });
      if (mounted.current) setBreakdowns((b) => ({ ...b, [run.id]: { state: 'loaded', agents } }));
    } catch (err) {
      console.error('list_squad_agent_runs failed', err);
      if (mounted.current) setBreakdowns((b) => ({ ...b, [run.id]: { state: 'failed' } }));
    }
  };

  const loadInCockpit = (run: SquadRun) => {
    onLoadInCockpit(run);
    toast.success(`Squad "${run.squad_name}" carregado no Cockpit!`);
  };

  const checkout = (run: SquadRun) =>
    act(`checkout:${run.id}`, async () => {
      const where = actionFolder(folder, run);
      if (where === null) return void toast.error(NO_FOLDER);
      try {
        await bridge.invoke('git_checkout_time', { folder: where, commitHash: run.branch_name });
        toast.success(`Checkout na branch ${run.branch_name} realizado!`);
      } catch (err) {
        toast.error(`Erro ao alternar para branch: ${errorText(err)}`);
      }
    });

  const rollback = (run: SquadRun) =>
    act(`rollback:${run.id}`, async () => {
      const where = actionFolder(folder, run);
      if (where === null) return void toast.error(NO_FOLDER);
      const sure = await messageBox(`Deseja realmente reverter e excluir a branch ${run.branch_name}?`, {
        title: 'Rollback',
        kind: 'warning',
        buttons: 'okCancel',
      });
      if (!sure) return;
      try {
        await bridge.invoke('rollback_squad_run', { folder: where, branchName: run.branch_name });
      } catch (err) {
        toast.error(`Erro ao executar rollback: ${errorText(err)}`);
        return;
      }
      try {
        await bridge.invoke('update_squad_run_status', {
          id: run.id,
          status: 'rolled_back',
          totalCost: run.total_cost,
          totalTokens: Math.round(run.total_tokens),
        });
      } catch (err) {
        // The branch is gone either way; only the record's badge stays behind.
        console.error('update_squad_run_status failed', err);
      }
      toast.success(`Rollback da branch ${run.branch_name} concluído!`);
      await load(0);
    });

  const exportReport = (run: SquadRun) =>
    act(`export:${run.id}`, async () => {
      try {
        const report = await bridge.invoke('export_squad_report', { id: run.id });
        await copyText(report);
        toast.success('Relatório copiado para a área de transferência!');
      } catch (err) {
        toast.error(`Erro ao exportar relatório: ${errorText(err)}`);
      }
    });

  const saveReport = (run: SquadRun) =>
    act(`save:${run.id}`, async () => {
      if (folder.trim() === '' || folder === '.') return void toast.error(NO_FOLDER);
      try {
        const report = await bridge.invoke('export_squad_report', { id: run.id });
        const file = await pickSavePath({
          title: 'Salvar relatório Markdown',
          defaultPath: joinPath(folder, reportFileName(run.id)),
        });
        if (file === null) return;
        // A file outside the project is written with its own folder as the guard's root.
        const root = isInside(folder, file) ? folder : (parentOf(file) ?? folder);
        await bridge.invoke('write_file', { path: file, contents: report, root });
        toast.success(`Relatório salvo em ${file}!`);
      } catch (err) {
        toast.error(`Erro ao exportar relatório: ${errorText(err)}`);
      }
    });

  const prune = async () => {
    const where = pruneFolder(folder, runs);
    if (where === null) return void toast.error('Nenhuma pasta de projeto selecionada');
    try {
      const outcome = pruneMessage(await bridge.invoke('prune_completed_squad_branches', { folder: where }));
      if (outcome.kind === 'success') toast.success(outcome.message);
      else toast(outcome.message, { icon: 'ℹ️' });
    } catch (err) {
      toast.error(`Erro ao limpar branches: ${errorText(err)}`);
    }
  };

  const stats = consumption(summary);
  const recorded = summary?.total_runs ?? runs.length;

  return (
    <div className="hi-view" data-testid="history-view" data-page={page} data-loading={loading}>
      <div className="hi-inner">
        <header className="hi-head">
          <div className="hi-title">
            <HistoryIcon size={22} />
            <div>
              <h2>Histórico de Execuções de Squads</h2>
              <p data-testid="history-count">{runCountText(recorded)}</p>
            </div>
          </div>
          <div className="hi-head-actions">
            <button type="button" className="btn" title="Apaga branches locais squad-run-* de execuções concluídas" onClick={() => void prune()}>
              Limpar Branches Concluídas
            </button>
            <button type="button" className="btn" disabled={loading} onClick={() => void load(page)} data-testid="history-refresh">
              Atualizar
            </button>
          </div>
        </header>

        {showTiles(summary) && summary && (
          <section className="hi-tiles" data-testid="history-tiles">
            <div className="hi-tile">
              <span>Custo Acumulado</span>
              <strong data-testid="tile-cost">${costText(summary.total_cost)}</strong>
            </div>
            <div className="hi-tile">
              <span>Tokens Totais</span>
              <strong data-testid="tile-tokens">{tokensText(summary.total_tokens)}</strong>
            </div>
            <div className="hi-tile">
              <span>Total Execuções</span>
              <strong data-testid="tile-runs">{summary.total_runs}</strong>
            </div>
          </section>
        )}

        {stats && (
          <section className="hi-usage" data-testid="history-usage">
            <h3>Consumo por Squad &amp; Papel</h3>
            <div className="hi-usage-cols">
              <div>
                <h4>Squads</h4>
                <ul>
                  {stats.squads.map((g, i) => {
                    const line = groupLine(g);
                    return (
                      <li key={`${i}-${g.name}`} data-testid="usage-squad">
                        <span className="hi-usage-name" title={line.name}>{line.name}</span> <span className="hi-muted">{line.count}</span>
                        <span className="hi-usage-cost">{line.cost}</span>
                      </li>
                    );
                  })}
                </ul>
              </div>
              <div>
                <h4>Top Agentes</h4>
                <ul>
                  {stats.roles.map((g, i) => {
                    const line = groupLine(g);
                    return (
                      <li key={`${i}-${g.name}`} data-testid="usage-role">
                        <span className="hi-usage-name" title={line.name}>{line.name}</span> <span className="hi-muted">{line.count}</span>
                        <span className="hi-usage-cost">{line.cost}</span>
                      </li>
                    );
                  })}
                </ul>
              </div>
            </div>
          </section>
        )}

        {failed && (
          <p className="hi-error" role="alert" data-testid="history-error">
            Falha ao carregar histórico
          </p>
        )}

        {loading && runs.length === 0 && !failed && <p className="hi-empty">Carregando histórico...</p>}
        {!loading && runs.length === 0 && !failed && (
          <div className="hi-empty" data-testid="history-empty">
            <strong>Nenhuma execução de squad registrada ainda</strong>
            <span>Execute squads para gerar ramificações isoladas e relatórios de progresso.</span>
          </div>
        )}

        <ol className="hi-runs" data-testid="history-runs">
          {runs.map((run) => {
            const open = openRun === run.id;
            const breakdown = breakdowns[run.id];
            const locked = busy !== null;
            return (
              <li key={run.id} className="hi-run" data-testid="history-run" data-run={run.id}>
                <div className="hi-run-head">
                  <strong className="hi-run-name">{run.squad_name}</strong>
                  <Badge status={run.status} />
                  <span className="hi-muted hi-run-date">{run.created_at || 'Data n/d'}</span>
                  <span className="hi-run-figures">
                    <span>${costText(run.total_cost)}</span>
                    <span className="hi-muted">{tokensText(run.total_tokens)} tokens</span>
                  </span>
                </div>
                <p className="hi-run-briefing">
                  <span className="hi-muted">Briefing:</span> {run.briefing}
                </p>
                <code className="hi-run-branch">{run.branch_name}</code>
                <div className="hi-run-actions">
                  <button type="button" className="btn" onClick={() => void toggleAgents(run)} data-testid="run-agents">
                    {open ? 'Ocultar Agentes' : 'Ver Agentes'}
                  </button>
                  <button type="button" className="btn" title="Carregar briefing e squad no Cockpit para reexecutar ou ajustar" onClick={() => loadInCockpit(run)} data-testid="run-cockpit">
                    Carregar no Cockpit
                  </button>
                  <button type="button" className="btn" disabled={locked} onClick={() => void checkout(run)} data-testid="run-checkout">
                    Checkout Branch
                  </button>
                  <button type="button" className="btn btn-danger" disabled={locked || run.status === 'rolled_back'} onClick={() => void rollback(run)} data-testid="run-rollback">
                    Rollback
                  </button>
                  <button type="button" className="btn" title="Copiar relatório em Markdown para a área de transferência" disabled={locked} onClick={() => void exportReport(run)} data-testid="run-export">
                    Exportar Relatório
                  </button>
                  <button type="button" className="btn" title="Salvar relatório Markdown diretamente no diretório do projeto" disabled={locked} onClick={() => void saveReport(run)} data-testid="run-save">
                    Salvar .md
                  </button>
                  <button type="button" className="btn btn-primary" disabled={locked} onClick={() => setPrRun(run)} data-testid="run-pr">
                    Criar PR
                  </button>
                </div>
                {open && (
                  <div className="hi-breakdown" data-testid="run-breakdown">
                    <h4>Detalhamento por Agente</h4>
                    {(!breakdown || breakdown.state === 'loading') && <p className="hi-muted">Carregando agentes...</p>}
                    {breakdown?.state === 'failed' && <p className="hi-error">Falha ao carregar detalhamento dos agentes</p>}
                    {breakdown?.state === 'loaded' && breakdown.agents.length === 0 && (
                      <p className="hi-muted">Nenhum agente individual registrado para esta execução.</p>
                    )}
                    {breakdown?.state === 'loaded' && breakdown.agents.length > 0 && (
                      <table>
                        <thead>
                          <tr>
                            <th>Agente (Papel)</th>
                            <th>Status</th>
                            <th>Tokens</th>
                            <th>Custo ($)</th>
                          </tr>
                        </thead>
                        <tbody>
                          {breakdown.agents.map((a) => (
                            <tr key={a.id} data-testid="breakdown-row">
                              <td>{a.role}</td>
                              <td>
                                <Badge status={a.status} />
                              </td>
                              <td>{tokensText(a.tokens)}</td>
                              <td>{costText(a.cost)}</td>
                            </tr>
                          ))}
                        </tbody>
                      </table>
                    )}
                  </div>
                )}
              </li>
            );
          })}
        </ol>

        {(page > 0 || runs.length > 0) && (
          <nav className="hi-pager" aria-label="Páginas">
            <button type="button" className="btn" disabled={!hasPreviousPage(page, loading)} onClick={() => void load(page - 1)} data-testid="history-prev">
              Anterior
            </button>
            <span data-testid="history-page">Página {page + 1}</span>
            <button type="button" className="btn" disabled={!hasNextPage(runs.length, loading)} onClick={() => void load(page + 1)} data-testid="history-next">
              Próxima
            </button>
          </nav>
        )}
      </div>

      {prRun && <PullRequestDialog bridge={bridge} run={prRun} folder={actionFolder(folder, prRun)} onClose={() => setPrRun(null)} />}
    </div>
  );
}
