import { Component, type ErrorInfo, type ReactNode } from 'react';

import { errorText } from '../common/errors';

interface State {
  error: unknown;
  failed: boolean;
}

/** Replaces the window with a way back when drawing the interface fails. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('Uncaught exception in Tavrino:', error, info.componentStack);
  }

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="crash" role="alert">
        <div className="crash-panel">
          <div className="crash-icon" aria-hidden="true">⚠</div>
          <h1>Erro Crítico Inesperado</h1>
          <p>Ocorreu uma falha não tratada no Tavrino ADE. Você pode recarregar a aplicação para restaurar o estado.</p>
          <pre className="crash-message">{errorText(this.state.error)}</pre>
          <button type="button" className="btn btn-primary" onClick={() => window.location.reload()}>
            Recarregar Aplicação
          </button>
        </div>
      </div>
    );
  }
}
