import { useEffect, useState, type FormEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { DEFAULT_PREVIEW_PATH, DEFAULT_PREVIEW_PORT, previewPort, previewUrl } from './preview';
import { Icon } from '../common/icons';
import { pageBridge } from '../bridge/pageBridge';

export interface PreviewPanelProps {
  /** The shared preview port (the preview view uses the same); "5173" by default. */
  port: string;
  /** The shared preview path; "/" by default. */
  path: string;
  /** The form was submitted: the owner stores the port (already checked) and the path. */
  onSettingsChange: (port: string, path: string) => void;
  /** "Ocultar Preview": the owner hides the panel and stores that. */
  onHide: () => void;
  bridge?: BridgePort;
}

/** The live preview of the project's web server, at the right of the grid. */
export function PreviewPanel({ port, path, onSettingsChange, onHide, bridge = pageBridge }: PreviewPanelProps) {
  const [portInput, setPortInput] = useState(port || DEFAULT_PREVIEW_PORT);
  const [pathInput, setPathInput] = useState(path || DEFAULT_PREVIEW_PATH);
  const [reloads, setReloads] = useState(0);
  useEffect(() => setPortInput(port || DEFAULT_PREVIEW_PORT), [port]);
  useEffect(() => setPathInput(path || DEFAULT_PREVIEW_PATH), [path]);

  const url = previewUrl(port || DEFAULT_PREVIEW_PORT, path || DEFAULT_PREVIEW_PATH);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const nextPort = previewPort(portInput);
    setPortInput(nextPort);
    onSettingsChange(nextPort, pathInput);
    setReloads((n) => n + 1);
  };

  const openOutside = () => {
    // Not every build of the back end has the desktop commands yet; a browser window will do.
    const invokeAny = bridge.invoke as (cmd: string, args: object) => Promise<unknown>;
    invokeAny('open_external', { url }).catch(() => {
      window.open(url, '_blank', 'noopener,noreferrer');
    });
  };

  return (
    <aside className="ck-preview" data-testid="cockpit-preview">
      <header className="ck-preview-header">
        <span className="ck-preview-title">localhost · preview</span>
        <div className="ck-pane-controls">
          <button type="button" className="ck-icon-button" title="Recarregar Preview" onClick={() => setReloads((n) => n + 1)}>
            <Icon name="reload" />
          </button>
          <button type="button" className="ck-icon-button" title="Abrir no Navegador" onClick={openOutside}>
            <Icon name="external" />
          </button>
          <button type="button" className="ck-icon-button" title="Ocultar Preview" onClick={onHide}>
            <Icon name="close" />
          </button>
        </div>
      </header>
      <form className="ck-preview-form" onSubmit={submit}>
        <span>http://localhost:</span>
        <input
          className="ck-preview-port"
          placeholder="5173"
          value={portInput}
          onChange={(e) => setPortInput(e.target.value)}
          inputMode="numeric"
          aria-label="Porta"
        />
        <input
          className="ck-preview-path"
          placeholder="/rota"
          value={pathInput}
          onChange={(e) => setPathInput(e.target.value)}
          aria-label="Caminho"
        />
        <button type="submit" className="ck-button">
          Ir
        </button>
      </form>
      <iframe
        key={reloads}
        className="ck-preview-frame"
        src={url}
        title="App Live Preview"
        sandbox="allow-scripts allow-forms allow-popups allow-same-origin"
      />
    </aside>
  );
}
