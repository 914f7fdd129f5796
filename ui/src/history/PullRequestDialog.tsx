// The pull request of one recorded run: its branch, a title and a body prefilled from the
// run's record, both editable; publishing pushes the branch and opens the request with gh.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';

import type { BridgePort } from '../bridge/port';
import type { SquadRun } from '../bridge/records';
import { errorText } from '../common/errors';
import { toast } from '../common/toast';
import { trapTab } from '../dialogs/focus';
import { prBody, prProblem, prTitle } from './historyRules';

export interface PullRequestDialogProps {
  bridge: BridgePort;
  run: SquadRun;
  /** Where the branch lives; null when neither the project nor the run names a folder. */
  folder: string | null;
  onClose: () => void;
}

export function PullRequestDialog({ bridge, run, folder, onClose }: PullRequestDialogProps) {
  const [title, setTitle] = useState(() => prTitle(run));
  const [body, setBody] = useState(() => prBody(run));
  const [sending, setSending] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  const titleInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    titleInput.current?.focus();
  }, []);

  const close = () => {
    if (!sending) onClose();
  };

  const publish = async () => {
    const problem = prProblem(folder, title);
    if (problem !== null || folder === null) {
      toast.error(problem ?? 'Pasta do projeto não definida');
      return;
    }
    setSending(true);
    try {
      const output = await bridge.invoke('create_github_pr', { folder, branch: run.branch_name, title: title.trim(), body: body.trim() });
      toast.success(`Pull Request criado com sucesso! ${output}`);
      onClose();
    } catch (err) {
      toast.error(`Erro ao criar PR no GitHub: ${errorText(err)}`);
      setSending(false);
    }
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      close();
    } else if (event.key === 'Tab' && dialog.current) {
      trapTab(event, dialog.current);
    }
  };

  return (
    <div className="overlay-backdrop" onMouseDown={(e) => e.target === e.currentTarget && close()}>
      <div ref={dialog} className="overlay hi-pr" role="dialog" aria-modal="true" aria-label="Criar Pull Request no GitHub" data-testid="history-pr" onKeyDown={onKeyDown}>
        <div className="overlay-head">
          <h2>Criar Pull Request no GitHub</h2>
          <button type="button" className="icon-btn" onClick={close} aria-label="Fechar" disabled={sending}>
            ✕
          </button>
        </div>
        <div className="hi-pr-fields">
          <label className="field">
            <span>Branch de Origem</span>
            <input type="text" value={run.branch_name} readOnly data-testid="pr-branch" />
          </label>
          <label className="field">
            <span>Título do PR</span>
            <input ref={titleInput} type="text" value={title} placeholder="Título descritivo do PR..." onChange={(e) => setTitle(e.target.value)} data-testid="pr-title" />
          </label>
          <label className="field">
            <span>Corpo / Descrição do PR</span>
            <textarea rows={6} value={body} onChange={(e) => setBody(e.target.value)} data-testid="pr-body" />
          </label>
        </div>
        <div className="overlay-actions">
          <span className="tab-spacer" />
          <button type="button" className="btn" disabled={sending} onClick={close}>
            Cancelar
          </button>
          <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void publish()} data-testid="pr-publish">
            {sending ? 'Enviando PR...' : 'Publicar PR'}
          </button>
        </div>
      </div>
    </div>
  );
}
