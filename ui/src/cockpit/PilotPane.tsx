import { useState } from 'react';

import { errorText } from '../common/errors';
import type { BridgePort } from '../bridge/port';
import { shortId } from './format';
import { InteractiveTerminal } from './InteractiveTerminal';
import { MaximiseButton, PaneFrame } from './PaneFrame';
import { pageBridge } from '../bridge/pageBridge';
import type { CockpitToast } from './types';

export interface PilotPaneProps {
  /** The project folder; empty when no project is open (then no terminal starts). */
  folder: string;
  /** The selected effort, used when the pilot (re)starts. */
  effort: string;
  maximised: boolean;
  /** Maximise or restore; the grid maximises the pilot under the id "piloto". */
  onToggleMaximise: () => void;
  /** The pilot's back-end id once known, "" before and after its process (window-level drops target it). */
  onIdChange?: (id: string) => void;
  onToast: CockpitToast;
  /** Whether the pane is on screen (refits its terminal when it comes back). */
  visible?: boolean;
  bridge?: BridgePort;
}

/** The pilot: an interactive agent told to delegate to squads, always first in the grid. */
export function PilotPane(props: PilotPaneProps) {
  const { folder, effort, maximised, onToggleMaximise, onToast, visible = true } = props;
  const bridge = props.bridge ?? pageBridge;
  const [id, setId] = useState('');
  const [exited, setExited] = useState(false);
  const [paused, setPaused] = useState(false);
  const [restartKey, setRestartKey] = useState(0);

  const onIdChange = (next: string) => {
    setId(next);
    props.onIdChange?.(next);
  };

  const togglePause = async () => {
    const resume = paused;
    try {
      await bridge.invoke(resume ? 'resume_pane' : 'pause_pane', { id });
      setPaused(!resume);
      onToast('success', resume ? 'Piloto retomado!' : 'Piloto pausado!');
    } catch (err) {
      onToast('error', `Falha ao alterar estado do Piloto: ${errorText(err)}`);
    }
  };

  const restart = () => {
    setExited(false);
    setPaused(false);
    setRestartKey((k) => k + 1);
  };

  const warn = exited || paused;
  const title = (
    <>
      <span className={`ck-dot ${warn ? 'ck-dot-amber' : 'ck-dot-cyan ck-pulse'}`} />
      <span className="ck-pane-name" title="🪖 PILOTO">
        🪖 PILOTO
      </span>
      <span className="ck-pane-id" title={`#${id ? shortId(id, 6) : 'master'}`}>
        #{id ? shortId(id, 6) : 'master'}
      </span>
      <span className={`ck-chip ${warn ? 'ck-chip-amber' : ''}`}>
        {exited ? 'Encerrado' : paused ? 'Pausado' : 'Claude Code CLI'}
      </span>
    </>
  );
  const controls = (
    <>
      {!exited && folder && (
        <button
          type="button"
          className="ck-button"
          title={paused ? 'Retomar Piloto' : 'Pausar Piloto'}
          disabled={!id}
          onClick={togglePause}
        >
          {paused ? 'Retomar' : 'Pausar'}
        </button>
      )}
      {exited && (
        <button type="button" className="ck-button" title="Reiniciar Piloto" onClick={restart}>
          Reiniciar
        </button>
      )}
      <MaximiseButton maximised={maximised} onToggle={onToggleMaximise} />
    </>
  );

  return (
    <PaneFrame title={title} controls={controls} testId="pilot-pane" className="ck-pane-pilot">
      {folder ? (
        <InteractiveTerminal
          folder={folder}
          effort={effort}
          isPilot
          restartKey={restartKey}
          onIdChange={onIdChange}
          onExit={() => {
            setExited(true);
          }}
          onToast={onToast}
          visible={visible}
          bridge={bridge}
        />
      ) : (
        <div className="ck-placeholder">
          <strong>Nenhum projeto selecionado</strong>
          <span>Selecione a pasta de um repositório na barra lateral para iniciar o terminal interativo.</span>
        </div>
      )}
    </PaneFrame>
  );
}
