// The preview tab: the project's running app in a frame at desktop, tablet or mobile
// width, with the controls of its server.
import { useEffect, useState, type KeyboardEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { Icon, MonitorIcon } from '../common/icons';
import type { PreviewController, PreviewState } from './controller';
import { badgeText, browserUrl, DEVICES, frameUrl, PORT_CHOICES, type DeviceWidth } from './previewRules';
import './preview.css';

export interface PreviewViewProps {
  folder: string;
  controller: PreviewController;
  state: PreviewState;
  /** The shared preview settings (the cockpit's embedded preview uses the same). */
  port: string;
  path: string;
  onSettingsChange: (port: string, path: string) => void;
  bridge: BridgePort;
}

export function PreviewView({ folder, controller, state, port, path, onSettingsChange, bridge }: PreviewViewProps) {
  const [device, setDevice] = useState<DeviceWidth>('desktop');
  const [pathInput, setPathInput] = useState(path);
  const [reloads, setReloads] = useState(0);
  // A frame asked for by hand (a port chosen, Enter, "Recarregar") shows whatever answers,
  // also when no server of ours is known to run there.
  const [asked, setAsked] = useState(false);
  useEffect(() => setPathInput(path), [path]);
  useEffect(() => setAsked(false), [folder]);

  const reload = () => {
    setAsked(true);
    setReloads((n) => n + 1);
  };
  const choosePort = (next: string) => {
    onSettingsChange(next, path);
    reload();
  };
  const onPathKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    onSettingsChange(port, pathInput);
    reload();
  };
  const openInBrowser = () => {
    const url = browserUrl(port, path);
    bridge.invoke('open_external', { url }).catch((err) => {
      console.error('Falha ao abrir no navegador:', err);
      window.open(url, '_blank', 'noopener,noreferrer');
    });
  };

  const hasFolder = folder !== '' && folder !== '.';
  const width = DEVICES.find((d) => d.id === device)?.width ?? '100%';
  const choices = PORT_CHOICES.some((c) => c.port === port) ? PORT_CHOICES : [...PORT_CHOICES, { port, label: port }];
  const showFrame = state.active || asked;

  return (
    <section className="pv-view" data-testid="preview-view">
      <div className="pv-toolbar" role="toolbar" aria-label="Preview">
        <span className={`pv-badge${state.active ? ' active' : ''}`} data-testid="preview-badge">
          <span className="pv-dot" aria-hidden="true" />
          {badgeText(state.active, port, state.info?.project_type)}
        </span>
        {state.active ? (
          <button type="button" className="btn btn-danger pv-btn" title="Parar servidor de preview" onClick={() => void controller.stop()}>
            Parar
          </button>
        ) : (
          <button
            type="button"
            className="btn btn-primary pv-btn"
            title="Iniciar servidor de preview local"
            disabled={state.starting}
            onClick={() => void controller.start()}
          >
            {state.starting ? 'Iniciando...' : 'Iniciar'}
          </button>
        )}
        <label className="pv-field">
          <span>Porta:</span>
          <select value={port} onChange={(e) => choosePort(e.target.value)} aria-label="Porta">
            {choices.map((c) => (
              <option key={c.port} value={c.port}>
                {c.label}
              </option>
            ))}
          </select>
        </label>
        <label className="pv-field pv-path">
          <span>URL:</span>
          <input
            value={pathInput}
            placeholder="/"
            onChange={(e) => setPathInput(e.target.value)}
            onKeyDown={onPathKey}
            aria-label="URL"
            spellCheck={false}
          />
        </label>
        <div className="pv-devices" role="group" aria-label="Largura">
          {DEVICES.map((d) => (
            <button
              key={d.id}
              type="button"
              className={device === d.id ? 'active' : ''}
              title={d.title}
              aria-pressed={device === d.id}
              onClick={() => setDevice(d.id)}
            >
              {d.label}
            </button>
          ))}
        </div>
        <button type="button" className="btn pv-btn" title="Recarregar tela" onClick={reload}>
          <Icon name="reload" /> Recarregar
        </button>
        <button type="button" className="pv-link" onClick={openInBrowser}>
          Navegador ↗
        </button>
      </div>
      <div className="pv-stage">
        {showFrame ? (
          <div className="pv-frame-box" style={{ width }} data-testid="preview-frame-box" data-device={device}>
            <iframe
              key={reloads}
              className="pv-frame"
              src={frameUrl(port, path)}
              title="Live App Preview"
              sandbox="allow-scripts allow-forms allow-same-origin"
            />
          </div>
        ) : (
          <div className="pv-idle" data-testid="preview-idle">
            <MonitorIcon size={30} />
            <p>{hasFolder ? (state.starting ? 'Iniciando o servidor de preview...' : 'Nenhum servidor de preview ativo para este projeto.') : 'Selecione uma pasta de projeto primeiro.'}</p>
          </div>
        )}
      </div>
    </section>
  );
}
