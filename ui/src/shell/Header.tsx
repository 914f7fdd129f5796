import { useEffect, useState } from 'react';

import { bridgeStatus, invoke, onBridgeStatus, type BridgeStatus } from '../bridge';
import { useAppContext } from '../state/AppContext';
import { CostMeter } from './CostMeter';
import { errorText } from '../common/errors';
import { plainTerminalText } from '../common/terminalText';
import { GearIcon } from '../common/icons';
import { EFFORTS, isEffort } from '../state/preferences';
import { atStartup, StartupStage } from '../state/startup';
import { toast } from '../common/toast';
import { checkForUpdate } from '../common/updater';
import { useGitSummary } from './useGitSummary';

const BRIDGE_TEXT: Record<BridgeStatus, string> = {
  connecting: 'Conectando ao back end…',
  connected: 'Back end conectado',
  disconnected: 'Back end desconectado — tentando de novo…',
};

function useBridgeStatus(): BridgeStatus {
  const [status, setStatus] = useState<BridgeStatus>(bridgeStatus());
  useEffect(() => {
    setStatus(bridgeStatus());
    return onBridgeStatus(setStatus);
  }, []);
  return status;
}

/** The newer version the updater offers, asked once at start-up. */
function useUpdateCheck(): string | null {
  const [update, setUpdate] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    atStartup(StartupStage.Header, () => {
      void checkForUpdate().then((v) => {
        if (live) setUpdate(v);
      });
    });
    return () => {
      live = false;
    };
  }, []);
  return update;
}

export function Logo() {
  return (
    <svg className="logo" viewBox="0 0 32 32" width="28" height="28" aria-hidden="true">
      <rect width="32" height="32" rx="7" fill="#161b22" stroke="#30363d" />
      <path d="M8 9h16v4h-6v12h-4V13H8z" fill="#3fb950" />
    </svg>
  );
}

export interface HeaderProps {
  onOpenConfig: () => void;
  onStopSquad: () => void;
}

export function Header({ onOpenConfig, onStopSquad }: HeaderProps) {
  const app = useAppContext();
  const { folder, agents, isDeploying, notificationsEnabled } = app;
  // The update check goes out before the first branch poll.
  const update = useUpdateCheck();
  const git = useGitSummary(folder);
  const status = useBridgeStatus();

  const changeEffort = (value: string) => {
    if (!isEffort(value)) return;
    app.setSelectedEffort(value);
    toast.success(`Effort alterado para ${value.toUpperCase()}`);
  };

  const exportReport = async () => {
    const target = app.latest.current.folder;
    if (!target || target === '.') {
      toast.error('Pasta do projeto não definida');
      return;
    }
    const last = agents[agents.length - 1];
    if (!last) return;
    try {
      const log = await invoke('get_task_logs', { id: last.id });
      const base = target.length > 1 ? target.replace(/[\\/]+$/, '') : target;
      // The log is what the terminal received; a report is read in an editor, not a terminal.
      const text = plainTerminalText(log);
      await invoke('write_file', { path: `${base}/report.md`, contents: text || 'Nenhum log registrado.', root: target });
      toast.success('Exportado para report.md');
    } catch (err) {
      toast.error(`Erro ao exportar: ${errorText(err)}`);
    }
  };

  const clearAll = async () => {
    app.resetCostTracking();
    try {
      await invoke('clear_all_agents');
    } catch (err) {
      console.error('clear_all_agents failed', err);
    }
    app.setAgents([]);
    app.setIsDeploying(false);
  };

  return (
    <header className="app-header">
      <div className="brand">
        <Logo />
        <div className="brand-text">
          {/* Marked for the paint timing of the start-up benchmark. */}
          <h1 {...{ elementtiming: 'shell' }}>Tavrino ADE</h1>
          <span className="brand-sub">Tavrino Engine</span>
        </div>
        <span
          className={`bridge-dot bridge-${status}`}
          data-testid="bridge-status"
          data-status={status}
          title={BRIDGE_TEXT[status]}
          aria-label={BRIDGE_TEXT[status]}
        />
      </div>

      <div className="header-items">
        {folder && git.branch && (
          <span className="branch-chip" data-testid="branch-chip" title={git.changes > 0 ? `${git.changes} arquivos alterados` : git.branch}>
            <span className="branch-icon">⎇</span>
            <span data-testid="branch-name" title={git.branch}>
              {git.branch}
            </span>
            {git.changes > 0 && (
              <span className="branch-changes" data-testid="branch-changes">
                +{git.changes}
              </span>
            )}
          </span>
        )}

        <label className="effort" title="Nível de raciocínio / esforço cognitivo do Claude Code">
          <span className="header-label">EFFORT:</span>
          <select value={app.selectedEffort} onChange={(e) => changeEffort(e.target.value)} data-testid="effort-select">
            {EFFORTS.map((e) => (
              <option key={e} value={e}>
                {e}
              </option>
            ))}
          </select>
        </label>

        {update && (
          <button
            type="button"
            className="btn btn-update"
            title={`Nova versão ${update} disponível! Clique para ver em Configurações.`}
            onClick={onOpenConfig}
          >
            Update <span className="mono">v{update}</span>
          </button>
        )}

        <CostMeter totalCost={app.totalCost} costLimit={app.costLimit} costLimitEnabled={app.costLimitEnabled} />

        {isDeploying && (
          <button type="button" className="btn btn-danger" title="Parar execução do squad e encerrar todos os processos" onClick={onStopSquad}>
            ■ Parar Squad
          </button>
        )}

        {agents.length > 0 && (
          <>
            <button type="button" className="btn" onClick={() => void exportReport()} data-testid="export-report">
              Exportar
            </button>
            <button type="button" className="btn" onClick={() => void clearAll()} disabled={isDeploying} data-testid="clear-agents">
              Limpar
            </button>
          </>
        )}

        <button
          type="button"
          className="btn btn-config"
          title={notificationsEnabled ? 'Configurações (Notificações Ativas)' : 'Configurações (Notificações Desativadas)'}
          onClick={onOpenConfig}
          data-testid="open-config"
        >
          <GearIcon size={14} /> <span className="btn-label">Config</span>
          <span className={`status-dot ${notificationsEnabled ? 'on' : 'off'}`} aria-hidden="true" />
        </button>
      </div>
    </header>
  );
}
