import { errorText } from '../common/errors';
import type { BridgePort } from '../bridge/port';
import type { ExtraPane } from './extraPanes';
import { Icon } from '../common/icons';
import { InteractiveTerminal } from './InteractiveTerminal';
import { MaximiseButton, PaneFrame } from './PaneFrame';
import { pageBridge } from '../bridge/pageBridge';
import type { CockpitToast } from './types';

export interface ExtraPaneViewProps {
  /** The pane's entry of the cockpit's extra-pane list. */
  pane: ExtraPane;
  /** The project folder; no terminal starts when it is empty or ".". */
  folder: string;
  effort: string;
  maximised: boolean;
  onToggleMaximise: () => void;
  /** Changes to the pane's entry (agentId, exited, paused, restartKey), for the owner to apply to its list. */
  onChange: (id: string, patch: Partial<ExtraPane>) => void;
  /** Removes the pane; unmounting its terminal kills the process. */
  onClose: (id: string) => void;
  onToast: CockpitToast;
  visible?: boolean;
  bridge?: BridgePort;
}

/** A terminal pane the user opened by hand. */
export function ExtraPaneView(props: ExtraPaneViewProps) {
  const { pane, folder, effort, maximised, onToggleMaximise, onChange, onClose, onToast, visible = true } = props;
  const bridge = props.bridge ?? pageBridge;
  const hasProject = folder !== '' && folder !== '.';

  const togglePause = async () => {
    if (!pane.agentId) return;
    const resume = pane.paused;
    try {
      await bridge.invoke(resume ? 'resume_pane' : 'pause_pane', { id: pane.agentId });
      onChange(pane.id, { paused: !resume });
      onToast('success', resume ? `Painel ${pane.name} retomado!` : `Painel ${pane.name} pausado!`);
    } catch (err) {
      onToast('error', `Falha ao alterar estado do painel: ${errorText(err)}`);
    }
  };

  const warn = pane.exited || pane.paused;
  const title = (
    <>
      <span className={`ck-term-icon ${warn ? 'ck-amber' : 'ck-green'}`}>&gt;_</span>
      <span className="ck-pane-name" title={pane.name}>
        {pane.name}
      </span>
      <span className={`ck-chip ${warn ? 'ck-chip-amber' : ''}`}>
        {pane.exited ? 'Encerrado' : pane.paused ? 'Pausado' : 'PTY Shell'}
      </span>
    </>
  );
  const controls = (
    <>
      {!pane.exited && (
        <button
          type="button"
          className="ck-button"
          title={pane.paused ? `Retomar ${pane.name}` : `Pausar ${pane.name}`}
          onClick={togglePause}
        >
          {pane.paused ? 'Retomar' : 'Pausar'}
        </button>
      )}
      {pane.exited && (
        <button
          type="button"
          className="ck-button"
          title={`Reiniciar ${pane.name}`}
          onClick={() => onChange(pane.id, { exited: false, paused: false, agentId: '', restartKey: pane.restartKey + 1 })}
        >
          Reiniciar
        </button>
      )}
      <MaximiseButton maximised={maximised} onToggle={onToggleMaximise} />
      <button type="button" className="ck-icon-button" title="Fechar Painel" onClick={() => onClose(pane.id)}>
        <Icon name="close" />
      </button>
    </>
  );

  return (
    <PaneFrame title={title} controls={controls} testId={`extra-pane-${pane.id}`}>
      {hasProject ? (
        <InteractiveTerminal
          folder={folder}
          effort={effort}
          isPilot={false}
          restartKey={pane.restartKey}
          onIdChange={(id) => {
            if (id) onChange(pane.id, { agentId: id });
          }}
          onExit={() => onChange(pane.id, { exited: true, agentId: '', paused: false })}
          onToast={onToast}
          visible={visible}
          bridge={bridge}
        />
      ) : (
        <div className="ck-placeholder">Selecione um projeto para carregar o terminal</div>
      )}
    </PaneFrame>
  );
}
