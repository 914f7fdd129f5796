// The preview server's controller: finds out what the current folder serves, starts and
// stops its server, and keeps what the preview view shows. It lives as long as the main
// view, so the server keeps running while the user is on other tabs.
//
// Answers can come back out of order (a folder change, a second click, the tab shown
// again): every check, start and folder change takes a new request number, and an answer
// is applied only when no newer request was made meanwhile.
import type { BridgePort } from '../bridge/port';
import type { WorkspaceServerDetection } from '../bridge/records';
import { errorText } from '../common/errors';
import type { ToastByKind } from '../common/toast';
import { startsByItself } from './previewRules';

export const PREFERRED_PORT = 5173;

export interface PreviewState {
  info: WorkspaceServerDetection | null;
  active: boolean;
  starting: boolean;
}

export interface PreviewControllerDeps {
  bridge: Pick<BridgePort, 'invoke'>;
  toast: ToastByKind;
  /** The shared preview port (also the cockpit's) takes the server's. */
  setPort: (port: string) => void;
  log?: (message: string, error: unknown) => void;
}

const NO_FOLDER = (folder: string) => folder === '' || folder === '.';

export class PreviewController {
  private folder = '';
  private request = 0;
  // Which folder change the answers belong to, and how many starts of it are in flight.
  private epoch = 0;
  private pendingStarts = 0;
  // Whether the user, or the view's auto-start, last asked for the server to run. A start
  // that comes back after a newer request keeps its server only while that still holds.
  private wanted = false;
  private state: PreviewState = { info: null, active: false, starting: false };
  private readonly listeners = new Set<(state: PreviewState) => void>();

  constructor(private readonly deps: PreviewControllerDeps) {}

  get current(): PreviewState {
    return this.state;
  }

  subscribe(listener: (state: PreviewState) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private set(next: Partial<PreviewState>): void {
    this.state = { ...this.state, ...next };
    for (const l of [...this.listeners]) l(this.state);
  }

  private log(message: string, error: unknown): void {
    (this.deps.log ?? console.error)(message, error);
  }

  /** A new folder: nothing known of it yet; the previous folder's server is stopped. */
  setFolder(folder: string): void {
    if (folder === this.folder) return;
    const previous = this.folder;
    const hadServer = this.state.active;
    this.folder = folder;
    this.request++;
    this.epoch++;
    this.pendingStarts = 0;
    this.wanted = false;
    this.set({ info: null, active: false, starting: false });
    if (hadServer && !NO_FOLDER(previous)) {
      this.deps.bridge.invoke('stop_preview_server', { folder: previous }).catch((err) => this.log('Erro ao parar servidor de preview:', err));
    }
  }

  /** What the folder serves; with `autoStart`, a project that can be previewed is started. */
  async check(autoStart: boolean): Promise<void> {
    const folder = this.folder;
    if (NO_FOLDER(folder)) return;
    const asked = ++this.request;
    let info: WorkspaceServerDetection;
    try {
      info = await this.deps.bridge.invoke('detect_workspace_server', { folder });
    } catch (err) {
      if (asked === this.request) this.log('Erro ao detectar servidor de workspace:', err);
      return;
    }
    if (asked !== this.request) return;
    this.set({ info });
    if (info.active_port) {
      this.set({ active: true });
      this.deps.setPort(String(info.active_port));
      return;
    }
    if (!autoStart || !startsByItself(info)) {
      this.set({ active: false });
      return;
    }
    this.wanted = true;
    const port = await this.startServer(folder, asked, (err) => this.log('Falha ao iniciar auto-devserver:', err));
    if (port !== null) this.deps.toast('success', `Servidor de preview iniciado na porta ${port}`);
  }

  /** The "Iniciar" button. */
  async start(): Promise<void> {
    const folder = this.folder;
    if (NO_FOLDER(folder)) {
      this.deps.toast('neutral', 'Selecione uma pasta de projeto primeiro.');
      return;
    }
    const asked = ++this.request;
    this.wanted = true;
    const port = await this.startServer(folder, asked, (err) => this.deps.toast('error', `Erro ao iniciar servidor: ${errorText(err)}`));
    if (port === null) return;
    this.deps.toast('success', `Servidor de preview ativo na porta ${port}`);
    await this.check(false);
  }

  /** The "Parar" button. */
  async stop(): Promise<void> {
    const folder = this.folder;
    this.request++;
    this.wanted = false;
    try {
      await this.deps.bridge.invoke('stop_preview_server', NO_FOLDER(folder) ? {} : { folder });
    } catch (err) {
      this.log('Erro ao parar servidor de preview:', err);
    }
    if (folder !== this.folder) return;
    this.set({ active: false });
    this.deps.toast('neutral', 'Servidor de preview parado.');
    await this.check(false);
  }

  /** The squad flow started the server itself. */
  devserverStarted(port: number): void {
    this.set({ active: true });
    this.deps.setPort(String(port));
  }

  /**
   * Starts the folder's server; the port when the answer is still current. A stale answer's
   * server is stopped again unless it is still wanted for this same folder.
   */
  private async startServer(folder: string, asked: number, onError: (err: unknown) => void): Promise<number | null> {
    const epoch = this.epoch;
    this.pendingStarts++;
    this.set({ starting: true });
    let port: number;
    try {
      port = await this.deps.bridge.invoke('start_preview_server', { folder, preferredPort: PREFERRED_PORT });
    } catch (err) {
      if (asked === this.request) onError(err);
      return null;
    } finally {
      if (epoch === this.epoch) {
        this.pendingStarts--;
        this.set({ starting: this.pendingStarts > 0 });
      }
    }
    if (asked !== this.request) {
      if (epoch !== this.epoch || !this.wanted) {
        this.deps.bridge.invoke('stop_preview_server', { folder }).catch((err) => this.log('Erro ao parar servidor de preview:', err));
      }
      return null;
    }
    this.set({ active: true });
    this.deps.setPort(String(port));
    return port;
  }
}
