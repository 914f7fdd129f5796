import { useEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

export interface ConfirmCloseAgentProps {
  /** The agent's role, named in the question. */
  role: string;
  onCancel: () => void;
  /** Confirmed; `dontAskAgain` is the state of the checkbox. */
  onConfirm: (dontAskAgain: boolean) => void;
}

/**
 * Asks before a task pane is closed for good, over the whole window: drawn inside the pane
 * (which contains its paint) it would cover that pane only, cut to the pane's size.
 */
export function ConfirmCloseAgent({ role, onCancel, onConfirm }: ConfirmCloseAgentProps) {
  const [dontAsk, setDontAsk] = useState(false);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelRef.current?.focus(), []);

  return createPortal(
    <div
      className="ck-modal-backdrop"
      onKeyDown={(e) => {
        if (e.key === 'Escape') onCancel();
      }}
    >
      <div className="ck-modal" role="dialog" aria-modal="true" aria-labelledby="ck-close-agent-title">
        <h2 id="ck-close-agent-title">Fechar Agente</h2>
        <p>Deseja mesmo fechar o agente {role}?</p>
        <label className="ck-checkbox">
          <input type="checkbox" checked={dontAsk} onChange={(e) => setDontAsk(e.target.checked)} />
          Não repetir mais essa pergunta quando for fechar agents desse projeto
        </label>
        <div className="ck-modal-buttons">
          <button type="button" className="ck-button" ref={cancelRef} onClick={onCancel}>
            Cancelar
          </button>
          <button type="button" className="ck-button ck-button-danger" onClick={() => onConfirm(dontAsk)}>
            Fechar Agente
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
