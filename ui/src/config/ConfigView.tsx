// The configuration tab: every setting that shapes how agents run and how the application
// behaves, one card per group. Most settings are application state (stored by the shell);
// the permission mode and the agent modes live in the back end, which is asked each time
// the view opens.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';

import type { EffortLevel } from '../bridge';
import type { BridgePort } from '../bridge/port';
import { pageBridge } from '../bridge/pageBridge';
import type { ClaudeCliStatus, ProviderHealth } from '../bridge/records';
import { errorText } from '../common/errors';
import { storage, type KeyValueStore } from '../common/storage';
import { toast } from '../common/toast';
import { messageBox } from '../dialogs';
import { useAppContext } from '../state/AppContext';
import {
  APP_VERSION_CHIP,
  costLimitFrom,
  EFFORT_LABELS,
  flipMode,
  MODE_SWITCHES,
  PERMISSION_LABELS,
  storeTestCommand,
  TEST_COMMAND_KEY,
  toolStatus,
  type AgentModeFlags,
  type ModeSwitch,
} from './configRules';
import './config.css';

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
}

/** The application updater as the view uses it. */
export interface UpdaterPort {
  /** The newer version, or null when this one is the latest; throws the failure's text. */
  check(): Promise<string | null>;
  install(version: string, onProgress: (progress: UpdateProgress) => void): Promise<void>;
}

export interface ConfigViewProps {
  updater: UpdaterPort;
  bridge?: BridgePort;
  store?: KeyValueStore;
}

function Card({ title, chip, chipTone, description, children, testId }: { title: string; chip?: string; chipTone?: 'on' | 'off' | 'info'; description: ReactNode; children?: ReactNode; testId: string }) {
  return (
    <section className="cf-card" data-testid={testId}>
      <header className="cf-card-head">
        <h3>{title}</h3>
        {chip && <span className={`cf-chip cf-chip-${chipTone ?? 'info'}`}>{chip}</span>}
      </header>
      <p className="cf-desc">{description}</p>
      {children}
    </section>
  );
}

export function ConfigView({ updater, bridge = pageBridge, store = storage }: ConfigViewProps) {
  const app = useAppContext();
  const latest = useRef(app);
  latest.current = app;

  // ---- Updates
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [update, setUpdate] = useState<string | null>(null);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  const checkUpdates = async () => {
    setChecking(true);
    try {
      const version = await updater.check();
      setUpdate(version);
      if (version) toast.success(`Nova versão v${version} disponível!`);
      else toast('Tavrino já está na versão mais recente.');
    } catch (err) {
      toast.error(`Erro ao verificar atualizações: ${errorText(err)}`);
    } finally {
      setChecking(false);
    }
  };
  const installNow = async () => {
    if (!update) return;
    setInstalling(true);
    setProgress(null);
    const id = toast.loading('Baixando e instalando atualização...');
    try {
      await updater.install(update, setProgress);
      // Installed: it runs from the next start, and is not offered again meanwhile.
      setUpdate(null);
      toast.success('Atualização pronta! Reinicie o aplicativo.', { id });
    } catch (err) {
      toast.error(`Falha ao instalar: ${errorText(err)}`, { id });
    } finally {
      setInstalling(false);
    }
  };

  // ---- Notifications
  const toggleNotifications = () => {
    const on = !app.notificationsEnabled;
    app.setNotificationsEnabled(on);
    if (on) toast.success('Notificações desktop ativadas');
    else toast('Notificações desktop desativadas', { icon: '🔕' });
  };
  const testNotification = async () => {
    if (!app.notificationsEnabled) {
      toast('Notificações estão desativadas. Ative-as acima para testar.');
      return;
    }
    try {
      await bridge.invoke('send_native_notification', { title: 'Tavrino ADE', message: 'Notificações do sistema funcionando com sucesso!' });
      toast.success('Notificação enviada ao sistema operacional');
    } catch (err) {
      toast.error(`Falha ao enviar notificação: ${errorText(err)}`);
    }
  };

  // ---- Cost limit
  const [costText, setCostText] = useState(() => String(app.costLimit));
  const toggleCostLimit = () => {
    const on = !app.costLimitEnabled;
    app.setCostLimitEnabled(on);
    if (on) toast.success('Limite de orçamento ativado');
    else toast('Limite de orçamento desativado', { icon: '💰' });
  };
  const editCost = (text: string) => {
    setCostText(text);
    const limit = costLimitFrom(text);
    if (limit !== null) app.setCostLimit(limit);
  };

  // ---- Test command
  const [testCommand, setTestCommand] = useState(() => store.read(TEST_COMMAND_KEY) ?? '');
  const editTestCommand = (text: string) => {
    setTestCommand(text);
    storeTestCommand(store, text);
  };

  // ---- Permission mode
  const [permission, setPermission] = useState<string>('bypassPermissions');
  const choosePermission = async (mode: string) => {
    try {
      const now = await bridge.invoke('set_permission_mode', { mode });
      setPermission(now);
      toast.success(`Modo de permissão atualizado: ${now}`);
    } catch (err) {
      toast.error(`Erro ao alterar modo de permissão: ${errorText(err)}`);
    }
  };

  // ---- Effort
  const chooseEffort = (effort: EffortLevel) => {
    app.setSelectedEffort(effort);
    toast.success(`Effort alterado para: ${effort.toUpperCase()}`);
  };

  // ---- Efficiency switches: the flag flips first, then all three go to the back end.
  const flags: AgentModeFlags = { caveman: app.cavemanMode, ponytail: app.ponytailMode, autoGraphify: app.autoGraphify };
  const toggleMode = async (sw: ModeSwitch) => {
    const current = latest.current;
    const next = flipMode({ caveman: current.cavemanMode, ponytail: current.ponytailMode, autoGraphify: current.autoGraphify }, sw.name);
    const setters = { caveman: current.setCavemanMode, ponytail: current.setPonytailMode, autoGraphify: current.setAutoGraphify };
    setters[sw.name](next[sw.name]);
    try {
      await bridge.invoke('set_agent_modes', next);
      if (next[sw.name]) toast.success(sw.onText);
      else toast(sw.offText, { icon: sw.offIcon });
    } catch (err) {
      toast.error(`${sw.failure}: ${errorText(err)}`);
    }
  };

  // ---- Providers
  const [tools, setTools] = useState<{ claude: Pick<ClaudeCliStatus, 'installed' | 'version'> | null; aider: Pick<ProviderHealth, 'installed' | 'version'> | null }>({ claude: null, aider: null });
  const [checkingTools, setCheckingTools] = useState(false);
  const checkTools = useCallback(async () => {
    setCheckingTools(true);
    // Not waited for: the optional provider never holds up the main one.
    void bridge.invoke('check_provider_health', { provider: 'aider' }).then(
      (h) => setTools((t) => ({ ...t, aider: { installed: h.installed === true, version: h.version } })),
      () => setTools((t) => ({ ...t, aider: { installed: false, version: null } })),
    );
    try {
      const s = await bridge.invoke('check_claude_cli', {});
      setTools((t) => ({ ...t, claude: { installed: s.installed === true, version: s.version } }));
    } catch {
      setTools((t) => ({ ...t, claude: { installed: false, version: null } }));
    } finally {
      setCheckingTools(false);
    }
  }, [bridge]);

  // ---- Opening the view: the tools, and what the back end holds.
  useEffect(() => {
    void checkTools();
    bridge
      .invoke('get_permission_mode', {})
      .then((mode) => {
        if (typeof mode === 'string' && mode !== '') setPermission(mode);
      })
      .catch(() => {});
    bridge
      .invoke('get_agent_modes', {})
      .then((modes) => {
        const a = latest.current;
        if (typeof modes.caveman === 'boolean') a.setCavemanMode(modes.caveman);
        if (typeof modes.ponytail === 'boolean') a.setPonytailMode(modes.ponytail);
        if (typeof modes.auto_graphify === 'boolean') a.setAutoGraphify(modes.auto_graphify);
      })
      .catch(() => {});
  }, [bridge, checkTools]);

  // ---- Worktrees
  const [cleaning, setCleaning] = useState(false);
  const hasFolder = app.folder !== '' && app.folder !== '.';
  const cleanWorktrees = async () => {
    if (!hasFolder) {
      toast('Selecione uma pasta de projeto primeiro');
      return;
    }
    setCleaning(true);
    try {
      const n = await bridge.invoke('prune_zombie_worktrees', { folder: app.folder });
      toast.success(`${n} worktree(s) limpa(s) com sucesso`);
    } catch (err) {
      toast.error(`Erro ao limpar worktrees: ${errorText(err)}`);
    } finally {
      setCleaning(false);
    }
  };

  // ---- Data retention
  const [pruning, setPruning] = useState(false);
  const [purging, setPurging] = useState(false);
  const pruneLogs = async () => {
    setPruning(true);
    try {
      const n = await bridge.invoke('prune_old_logs', { daysToKeep: 30 });
      toast.success(`${n} registro(s) antigo(s) removido(s) do banco de dados`);
    } catch (err) {
      toast.error(`Erro ao expurgar logs: ${errorText(err)}`);
    } finally {
      setPruning(false);
    }
  };
  const purgeAll = async () => {
    const sure = await messageBox('Atenção: Todos os registros de squads, logs e mensagens serão excluídos permanentemente. Deseja continuar?', {
      title: 'Tavrino ADE',
      kind: 'warning',
      buttons: 'okCancel',
    });
    if (!sure) return;
    setPurging(true);
    try {
      await bridge.invoke('purge_all_data', {});
      toast.success('Todos os dados foram excluídos com sucesso (LGPD)');
    } catch (err) {
      toast.error(`Erro ao limpar dados: ${errorText(err)}`);
    } finally {
      setPurging(false);
    }
  };

  const percent = progress?.total ? Math.min(100, Math.round((progress.downloaded / progress.total) * 100)) : null;

  return (
    <section className="cf-view" data-testid="config-view">
      <div className="cf-inner">
        <header className="cf-title">
          <h2>Configurações do Tavrino</h2>
          <p>Gerencie preferências de notificações, limites de orçamento, CLI e isolamento.</p>
        </header>

        <Card title="Atualização Automática do Aplicativo" chip={APP_VERSION_CHIP} description="Assinatura digital criptográfica via minisign com entrega segura de releases." testId="config-updates">
          <div className="cf-row">
            <button type="button" className="btn" disabled={checking || installing} onClick={() => void checkUpdates()}>
              {checking ? 'Verificando...' : 'Verificar Atualizações'}
            </button>
            {update && (
              <button type="button" className="btn btn-primary cf-install" disabled={installing} onClick={() => void installNow()}>
                {installing ? 'Instalando...' : `Instalar v${update}`}
                {installing && (
                  <span className="cf-progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent ?? undefined} data-testid="update-progress">
                    <span className={`cf-progress-bar${percent === null ? ' busy' : ''}`} style={percent === null ? undefined : { width: `${percent}%` }} />
                  </span>
                )}
              </button>
            )}
          </div>
        </Card>

        <Card
          title="Notificações do Sistema Operacional"
          chip={app.notificationsEnabled ? 'Ativadas' : 'Desativadas'}
          chipTone={app.notificationsEnabled ? 'on' : 'off'}
          description="Exibir banners nativos no macOS/Windows/Linux ao concluir tarefas de agentes, Quality Gates ou falhas."
          testId="config-notifications"
        >
          <div className="cf-row">
            <button type="button" className="btn" onClick={toggleNotifications}>
              {app.notificationsEnabled ? 'Desativar Notificações' : 'Ativar Notificações'}
            </button>
            <button type="button" className="btn" disabled={!app.notificationsEnabled} onClick={() => void testNotification()}>
              Testar Notificação
            </button>
          </div>
          <p className="cf-status">
            {app.notificationsEnabled
              ? 'Notificações ativas. O app enviará alertas sonoros e visuais do sistema.'
              : 'Notificações desativadas. Nenhuma mensagem ou banner nativo será disparado.'}
          </p>
        </Card>

        <Card
          title="Limite de Orçamento por Sessão"
          chip={app.costLimitEnabled ? 'Ativado' : 'Desativado'}
          chipTone={app.costLimitEnabled ? 'on' : 'off'}
          description="Pausa a execução do squad caso o consumo acumulado de tokens atinja o teto estipulado."
          testId="config-cost"
        >
          <div className="cf-row">
            <button type="button" className="btn" onClick={toggleCostLimit}>
              {app.costLimitEnabled ? 'Desativar Limite' : 'Ativar Limite'}
            </button>
            <label className="cf-amount">
              <span>$</span>
              <input
                type="number"
                step={0.5}
                min={0.5}
                value={costText}
                disabled={!app.costLimitEnabled}
                onChange={(e) => editCost(e.target.value)}
                aria-label="Limite de custo em USD"
                data-testid="cost-limit-input"
              />
              <span>USD</span>
            </label>
          </div>
          <p className="cf-status">{app.costLimitEnabled ? `Bloqueio automático ao atingir $${app.costLimit}` : 'Sem restrição de teto orçamentário'}</p>
        </Card>

        <Card title="Quality Gate Interativo" description="Interrompe o avanço entre fases do squad para inspeção visual do diff antes do merge." testId="config-quality-gate">
          <div className="cf-row">
            <button
              type="button"
              className={`cf-toggle${app.interactiveQualityGate ? ' on' : ''}`}
              role="switch"
              aria-checked={app.interactiveQualityGate}
              onClick={() => app.setInteractiveQualityGate((v) => !v)}
            >
              <span className="cf-knob" aria-hidden="true" />
              {app.interactiveQualityGate ? 'Revisão Manual Ativa' : 'Avanço Automático'}
            </button>
          </div>
          <div className="cf-field">
            <div className="cf-field-head">
              <span>Comando de Teste Rápido (Quality Gate do Agente)</span>
              <span className="cf-note">Executado pelo backend antes do merge</span>
            </div>
            <div className="cf-row">
              <input
                className="cf-text"
                value={testCommand}
                placeholder="ex: vitest run ou npm test"
                onChange={(e) => editTestCommand(e.target.value)}
                aria-label="Comando de teste"
                spellCheck={false}
                data-testid="test-command-input"
              />
              <button type="button" className="btn" title="Usar vitest run (rápido)" onClick={() => editTestCommand('vitest run')}>
                vitest
              </button>
              <button type="button" className="btn" title="Usar npm test" onClick={() => editTestCommand('npm test')}>
                npm test
              </button>
              {testCommand !== '' && (
                <button type="button" className="btn" title="Limpar comando" onClick={() => editTestCommand('')}>
                  Limpar
                </button>
              )}
            </div>
          </div>
        </Card>

        <Card
          title="Nível de Permissão & Autonomia dos Agentes"
          chip="SEC-05"
          description="Política de confirmação para comandos do sistema, modificações em arquivos e execução de ferramentas."
          testId="config-permission"
        >
          <select className="cf-select" value={permission} onChange={(e) => void choosePermission(e.target.value)} aria-label="Modo de permissão" data-testid="permission-select">
            {PERMISSION_LABELS.map((p) => (
              <option key={p.value} value={p.value}>
                {p.label}
              </option>
            ))}
          </select>
        </Card>

        <Card
          title="Esforço de Raciocínio dos Agentes"
          chip="--effort"
          description="Profundidade de raciocínio com que o Claude Code inicia a execução de tarefas e squads."
          testId="config-effort"
        >
          <select className="cf-select" value={app.selectedEffort} onChange={(e) => chooseEffort(e.target.value as EffortLevel)} aria-label="Esforço" data-testid="config-effort-select">
            {EFFORT_LABELS.map((e) => (
              <option key={e.value} value={e.value}>
                {e.label}
              </option>
            ))}
          </select>
        </Card>

        <Card
          title="Diretrizes de Eficiência dos Agentes"
          chip="Nativo"
          description="Injeta comportamentos avançados nos squads para acelerar a execução, eliminar prolixidade e evitar código desnecessário."
          testId="config-efficiency"
        >
          <div className="cf-switches">
            {MODE_SWITCHES.map((sw) => {
              const on = flags[sw.name];
              return (
                <div key={sw.name} className="cf-switch" data-testid={`mode-${sw.name}`}>
                  <div className="cf-switch-head">
                    <strong>{sw.title}</strong>
                    <span className={`cf-chip cf-chip-${on ? 'on' : 'off'}`}>{on ? 'Ativo' : 'Inativo'}</span>
                  </div>
                  <p className="cf-desc">{sw.description}</p>
                  <button type="button" className={`btn${on ? '' : ' btn-primary'}`} onClick={() => void toggleMode(sw)}>
                    {on ? `Desativar ${sw.subject}` : `Ativar ${sw.subject}`}
                  </button>
                </div>
              );
            })}
          </div>
        </Card>

        <Card title="Provedores de Agentes & CLI (Multi-Provedor)" description="Suporte nativo a múltiplos motores de IA desacoplados via Trait AgentRunner." testId="config-providers">
          <div className="cf-row">
            <button type="button" className="btn" disabled={checkingTools} onClick={() => void checkTools()}>
              <span className={checkingTools ? 'cf-spin' : ''} aria-hidden="true">
                ⟳
              </span>
              Verificar Motores
            </button>
          </div>
          <ul className="cf-tools">
            <li data-testid="tool-claude">
              <span className={`status-dot ${tools.claude?.installed ? 'on' : 'off'}`} />
              <strong>Claude Code CLI</strong>
              <span className="cf-chip cf-chip-info">Padrão</span>
              <span className="cf-tool-status">{toolStatus(tools.claude, 'Não detectado no PATH')}</span>
            </li>
            <li data-testid="tool-aider">
              <span className={`status-dot ${tools.aider?.installed ? 'on' : 'off'}`} />
              <strong>Aider CLI</strong>
              <span className="cf-chip cf-chip-info">Extensão</span>
              <span className="cf-tool-status">{toolStatus(tools.aider, 'Opcional (pip install aider-chat)')}</span>
            </li>
          </ul>
        </Card>

        <Card
          title="Worktrees Git Efêmeras"
          description={
            <>
              Remove diretórios residuais em <code>.tavrino-worktrees/</code> de tarefas abortadas.
            </>
          }
          testId="config-worktrees"
        >
          <div className="cf-row">
            <button type="button" className="btn" disabled={!hasFolder || cleaning} onClick={() => void cleanWorktrees()}>
              {cleaning ? 'Limpando...' : 'Limpar Worktrees'}
            </button>
          </div>
        </Card>

        <Card
          title="Banco de Dados e Retenção (LGPD)"
          description="Expurgação periódica de logs e direito ao esquecimento com exclusão total dos dados locais."
          testId="config-data"
        >
          <div className="cf-row">
            <button type="button" className="btn" disabled={pruning} onClick={() => void pruneLogs()}>
              {pruning ? 'Expurgando...' : 'Expurgar >30 dias'}
            </button>
            <button type="button" className="btn btn-danger" disabled={purging} onClick={() => void purgeAll()}>
              {purging ? 'Limpando...' : 'Excluir Todos os Dados'}
            </button>
          </div>
        </Card>
      </div>
    </section>
  );
}
