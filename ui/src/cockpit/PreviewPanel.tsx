import { useEffect, useRef, useState, type FormEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import { DEFAULT_PREVIEW_PATH, DEFAULT_PREVIEW_PORT, previewPort, previewUrl } from './preview';
import { errorText } from '../common/errors';
import { Icon } from '../common/icons';
import { toast } from '../common/toast';
import { pageBridge } from '../bridge/pageBridge';
import { DEVSERVER_EVENT } from '../squads';

/** Whether a server is known to answer at the preview's address. */
type ServerState = 'checking' | 'active' | 'inactive';

export interface PreviewPanelProps {
  /** The project folder; "" or "." when there is none. */
  folder: string;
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
export function PreviewPanel({ folder, port, path, onSettingsChange, onHide, bridge = pageBridge }: PreviewPanelProps) {
  const [portInput, setPortInput] = useState(port || DEFAULT_PREVIEW_PORT);
  const [pathInput, setPathInput] = useState(path || DEFAULT_PREVIEW_PATH);
  const [reloads, setReloads] = useState(0);
  const [server, setServer] = useState<ServerState>('checking');
  const [starting, setStarting] = useState(false);
  useEffect(() => setPortInput(port || DEFAULT_PREVIEW_PORT), [port]);
  useEffect(() => setPathInput(path || DEFAULT_PREVIEW_PATH), [path]);
  const hasFolder = folder !== '' && folder !== '.';
  // Answers to older questions (another folder, a later start) are dropped.
  const request = useRef(0);
  const latest = useRef({ path, onSettingsChange });
  latest.current = { path, onSettingsChange };

  const showServer = (serverPort: number) => {
    setServer('active');
    latest.current.onSettingsChange(String(serverPort), latest.current.path || DEFAULT_PREVIEW_PATH);
    setReloads((n) => n + 1);
  };

  // A frame pointed at a port where nothing listens shows the browser's error page; the
  // panel says what is going on instead, and offers to start the project's server.
  useEffect(() => {
    const asked = ++request.current;
    if (!hasFolder) {
      setServer('inactive');
      return;
    }
    setServer('checking');
    bridge
      .invoke('detect_workspace_server', { folder })
      .then((info) => {
        if (asked !== request.current) return;
        if (info.is_server_running && info.active_port) showServer(info.active_port);
        else setServer('inactive');
      })
      .catch((err) => {
        if (asked !== request.current) return;
        console.error('Erro ao detectar servidor de workspace:', err);
        setServer('inactive');
      });
  }, [bridge, folder, hasFolder]);

  useEffect(() => {
    const started = (event: Event) => {
      const detail = (event as CustomEvent<{ port?: unknown }>).detail;
      if (typeof detail?.port === 'number') showServer(detail.port);
    };
    window.addEventListener(DEVSERVER_EVENT, started);
    return () => window.removeEventListener(DEVSERVER_EVENT, started);
  }, []);

  const startServer = async () => {
    if (!hasFolder) {
      toast('Selecione uma pasta de projeto primeiro.');
      return;
    }
    const asked = ++request.current;
    setStarting(true);
    try {
      const started = await bridge.invoke('start_preview_server', { folder, preferredPort: 5173 });
      if (asked !== request.current) {
        // The panel moved on meanwhile: a server nobody shows is not left running.
        bridge.invoke('stop_preview_server', { folder }).catch(() => {});
        return;
      }
      showServer(started);
      toast.success(`Servidor de preview ativo na porta ${started}`);
    } catch (err) {
      if (asked === request.current) toast.error(`Erro ao iniciar servidor: ${errorText(err)}`);
    } finally {
      if (asked === request.current) setStarting(false);
    }
  };

  const url = previewUrl(port || DEFAULT_PREVIEW_PORT, path || DEFAULT_PREVIEW_PATH);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const nextPort = previewPort(portInput);
    setPortInput(nextPort);
    onSettingsChange(nextPort, pathInput);
    // Asked for by name: whatever answers there is shown.
    ++request.current;
    setServer('active');
    setStarting(false);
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
      {server === 'active' ? (
        <iframe
          key={reloads}
          className="ck-preview-frame"
          src={url}
          title="App Live Preview"
          sandbox="allow-scripts allow-forms allow-popups allow-same-origin"
        />
      ) : (
        <div className="ck-preview-idle" data-testid="preview-idle" data-state={server}>
          {server === 'checking' ? (
            <span className="ck-preview-idle-text">Verificando servidor...</span>
          ) : (
            <>
              <span className="ck-preview-badge">Servidor Inativo</span>
              <button
                type="button"
                className="ck-button"
                title="Iniciar servidor de preview local"
                disabled={starting}
                onClick={startServer}
              >
                {starting ? 'Iniciando...' : 'Iniciar'}
              </button>
            </>
          )}
        </div>
      )}
    </aside>
  );
}
