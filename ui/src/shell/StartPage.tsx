import { useEffect, useState } from 'react';

import { bridgeStatus, onBridgeStatus, type BridgeStatus } from '../bridge';

const STATUS_TEXT: Record<BridgeStatus, string> = {
  connecting: 'Conectando ao back end…',
  connected: 'Back end conectado',
  disconnected: 'Back end desconectado — tentando de novo…',
};

export function StartPage() {
  const [status, setStatus] = useState<BridgeStatus>(bridgeStatus());
  useEffect(() => {
    setStatus(bridgeStatus());
    return onBridgeStatus(setStatus);
  }, []);

  return (
    <main className="start">
      <h1>Tavrino ADE</h1>
      <p className={`bridge-status bridge-${status}`} data-testid="bridge-status" data-status={status}>
        <span className="dot" aria-hidden="true" />
        {STATUS_TEXT[status]}
      </p>
    </main>
  );
}
