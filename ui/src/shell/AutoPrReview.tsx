import { useState } from 'react';

import { invoke } from '../bridge';
import { useAppContext } from '../state/AppContext';
import { approveAllOutcome, approveMergeOutcome, type AutoPrRequest, type PrOutcome } from './autoPr';
import { DiffText } from './DiffText';
import { errorText } from '../common/errors';
import { Overlay } from './Overlay';
import { toast } from '../common/toast';

function show(outcome: PrOutcome): void {
  if (outcome.kind === 'error') toast.error(outcome.message);
  else if (outcome.kind === 'neutral') toast(outcome.message, { icon: 'ℹ️' });
  else toast.success(outcome.message);
}

export function AutoPrReview({ request, onClose }: { request: AutoPrRequest; onClose: () => void }) {
  const app = useAppContext();
  const [title, setTitle] = useState(request.title);
  const [busy, setBusy] = useState<'all' | 'merge' | null>(null);
  const folder = () => request.folder || app.latest.current.folder || '.';

  const approveAll = async () => {
    app.setInteractiveQualityGate(false);
    const t = title.trim();
    if (!t) {
      onClose();
      toast.success('Aprovação autônoma ativada.');
      return;
    }
    setBusy('all');
    try {
      show(approveAllOutcome(await invoke('git_commit_and_pr', { folder: folder(), title: t })));
    } catch (err) {
      toast.error(`Erro ao criar PR: ${errorText(err)}`);
    } finally {
      setBusy(null);
      onClose();
    }
  };

  const approveMerge = async () => {
    const t = title.trim();
    if (!t) {
      toast.error('Informe título para o PR.');
      return;
    }
    setBusy('merge');
    try {
      const result = await invoke('git_commit_and_pr', { folder: folder(), title: t });
      setBusy(null);
      onClose();
      show(approveMergeOutcome(result));
    } catch (err) {
      // The modal stays so that the user can fix the title or try again.
      setBusy(null);
      toast.error(`Erro ao criar PR: ${errorText(err)}`);
    }
  };

  return (
    <Overlay onClose={() => busy === null && onClose()} className="autopr" label="Auto-PR Code Diff" testId="auto-pr">
      <div className="overlay-head">
        <h2>Auto-PR Code Diff</h2>
        <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
          ✕
        </button>
      </div>
      <label className="field">
        <span>Título do PR</span>
        <input type="text" value={title} onChange={(e) => setTitle(e.target.value)} data-testid="auto-pr-title" />
      </label>
      <DiffText diff={request.diff} />
      <div className="overlay-actions">
        <button type="button" className="btn btn-accent" disabled={busy !== null} onClick={() => void approveAll()}>
          <span aria-hidden="true">⚡</span> Aprovar Tudo (Autônomo)
        </button>
        <span className="tab-spacer" />
        <button type="button" className="btn" disabled={busy !== null} onClick={onClose}>
          Cancelar
        </button>
        <button type="button" className="btn btn-primary" disabled={busy !== null} onClick={() => void approveMerge()}>
          {busy === 'merge' ? 'Processando...' : 'Aprovar & Merge'}
        </button>
      </div>
    </Overlay>
  );
}
