import { useAppContext } from '../AppContext';
import { TerminalIcon } from '../icons';
import { lastSegment } from '../projects';
import { PendingView } from './PendingView';

const STATUS_TEXT = { working: 'executando', done: 'concluído', failed: 'falha' } as const;

/** One per open workspace; kept mounted while hidden so that its terminals live on. */
export function CockpitView({ folder, active }: { folder: string; active: boolean }) {
  const { agents, squad, briefing } = useAppContext();
  const mine = active ? agents : [];
  return (
    <div className="cockpit" hidden={!active} data-testid="cockpit" data-folder={folder}>
      <PendingView
        icon={<TerminalIcon size={30} />}
        title={folder ? `Cockpit · ${lastSegment(folder) || folder}` : 'Cockpit'}
        purpose="Terminais do piloto, painéis dos agentes do squad e painéis extras deste projeto."
      >
        {!folder && <p className="pending-hint">Nenhum projeto selecionado. Abra uma pasta na barra lateral.</p>}
        {active && (briefing || squad) && (
          <dl className="pending-facts">
            <dt>Squad</dt>
            <dd>{squad}</dd>
            {briefing && (
              <>
                <dt>Briefing</dt>
                <dd data-testid="cockpit-briefing">{briefing}</dd>
              </>
            )}
          </dl>
        )}
        {mine.length > 0 && (
          <ul className="agent-list" data-testid="agent-list">
            {mine.map((a) => (
              <li key={a.id} className="agent-row" data-testid="agent-row" data-agent-id={a.id} data-status={a.status}>
                <span className={`agent-dot agent-${a.status}`} aria-hidden="true" />
                <span className="agent-role">{a.role || 'Agente'}</span>
                <span className="agent-id mono">pane-{a.id.slice(0, 8)}</span>
                <span className={`agent-status agent-${a.status}`}>{STATUS_TEXT[a.status]}</span>
              </li>
            ))}
          </ul>
        )}
      </PendingView>
    </div>
  );
}
