// The Squad Builder: composes a new user squad (roles, prompts, phases, dependencies) and
// moves the squads map in and out as a JSON file.
import { useEffect, useRef, useState, type ChangeEvent } from 'react';

import { errorText } from '../common/errors';
import { storage } from '../common/storage';
import { toast as shellToast } from '../common/toast';
import { emptyDraft, parsePhaseInput, shownPhase, validateSquadDraft, type MemberDraft } from './builderRules';
import { applyImport, exportFileName, exportText, parseSquadsFile } from './squadsFile';
import { withSquad, writeSquadsMap, type SquadStore } from './storedSquads';
import type { SquadsMap } from './templates';
import './squads.css';

/** The toasts the builder shows. */
export interface BuilderToast {
  success: (message: string) => unknown;
  error: (message: string) => unknown;
}

export interface SquadBuilderProps {
  squads: SquadsMap;
  /** The new map after a save or an import (the application's `setSquads`). */
  onSquadsChange: (squads: SquadsMap) => void;
  /** Selects the squad just saved (the application's `setSquad`). */
  onSelectSquad: (name: string) => void;
  onClose: () => void;
  toast?: BuilderToast;
  /** Where the map is stored under `ade_squads`; the interface's safe local storage by default. */
  store?: Pick<SquadStore, 'write'>;
}


/** Offers `text` to the user as a file download. */
function download(fileName: string, text: string): void {
  const url = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  // The download has taken its copy by the next turn; a little slack for slow engines.
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function SquadBuilder({
  squads,
  onSquadsChange,
  onSelectSquad,
  onClose,
  toast = shellToast,
  store = storage,
}: SquadBuilderProps) {
  const [name, setName] = useState('');
  const [drafts, setDrafts] = useState<MemberDraft[]>(() => [emptyDraft()]);
  const fileInput = useRef<HTMLInputElement>(null);
  const nameInput = useRef<HTMLInputElement>(null);

  useEffect(() => {
    nameInput.current?.focus();
  }, []);

  const update = (index: number, patch: Partial<MemberDraft>) =>
    setDrafts((list) => list.map((d, i) => (i === index ? { ...d, ...patch } : d)));

  const save = () => {
    const result = validateSquadDraft(name, drafts);
    if (!result.ok) {
      toast.error(result.message);
      return;
    }
    const next = withSquad(squads, result.name, result.members);
    onSquadsChange(next);
    writeSquadsMap(store, next);
    onSelectSquad(result.name);
    toast.success(`Squad "${result.name}" salvo com sucesso!`);
    onClose();
  };

  const exportJson = () => {
    try {
      download(exportFileName(Date.now()), exportText(squads));
      toast.success('Squads exportados em JSON!');
    } catch (err) {
      toast.error(`Erro ao exportar JSON: ${errorText(err)}`);
    }
  };

  const importJson = async (e: ChangeEvent<HTMLInputElement>) => {
    const input = e.target;
    const file = input.files?.[0];
    try {
      if (!file) return;
      const result = parseSquadsFile(await file.text());
      if (!result.ok) {
        toast.error(result.message);
        return;
      }
      const next = applyImport(squads, result.squads);
      onSquadsChange(next);
      writeSquadsMap(store, next);
      toast.success('Squads importados com sucesso!');
    } catch (err) {
      toast.error(`Erro ao ler JSON: ${errorText(err)}`);
    } finally {
      // The same file chosen again must still count as a change.
      input.value = '';
    }
  };

  return (
    <div className="overlay-backdrop sq-backdrop" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="overlay sq-builder" role="dialog" aria-modal="true" aria-label="Squad Builder" data-testid="squad-builder">
        <div className="overlay-head">
          <h2>Squad Builder</h2>
          <div className="sq-head-actions">
            <button type="button" className="btn" title="Exportar todos os squads para JSON" onClick={exportJson}>
              Exportar JSON
            </button>
            <button type="button" className="btn" title="Importar squads de arquivo JSON" onClick={() => fileInput.current?.click()}>
              Importar JSON
            </button>
            <input
              ref={fileInput}
              type="file"
              accept=".json,application/json"
              hidden
              data-testid="squad-import-input"
              onChange={(e) => void importJson(e)}
            />
            <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
              ✕
            </button>
          </div>
        </div>

        <div className="sq-builder-body">
          <label className="sq-field">
            <span>Nome do Squad</span>
            <input
              ref={nameInput}
              type="text"
              value={name}
              placeholder="Ex: API Backend"
              onChange={(e) => setName(e.target.value)}
              data-testid="squad-name"
            />
          </label>

          <div className="sq-members-head">
            <span>Membros ({drafts.length})</span>
            <button type="button" className="btn" onClick={() => setDrafts((list) => [...list, emptyDraft()])}>
              Adicionar Membro
            </button>
          </div>

          <ol className="sq-members">
            {drafts.map((d, i) => (
              <li key={i} className="sq-member" data-testid="squad-member">
                <div className="sq-member-row">
                  <span className="sq-member-index">{i + 1}</span>
                  <input
                    type="text"
                    className="sq-input sq-role"
                    value={d.role}
                    placeholder="Role (Ex: Arquiteto)"
                    onChange={(e) => update(i, { role: e.target.value })}
                  />
                  <label className="sq-phase" title="Membros com a mesma Fase rodam concorrentemente">
                    <span>Fase</span>
                    <input
                      type="number"
                      min={1}
                      max={10}
                      className="sq-input"
                      value={shownPhase(d, i)}
                      onChange={(e) => update(i, { phase: parsePhaseInput(e.target.value) })}
                    />
                  </label>
                  <button
                    type="button"
                    className="icon-btn sq-remove"
                    title="Remover membro"
                    aria-label="Remover membro"
                    disabled={drafts.length <= 1}
                    onClick={() => setDrafts((list) => list.filter((_, j) => j !== i))}
                  >
                    ✕
                  </button>
                </div>
                <input
                  type="text"
                  className="sq-input"
                  value={d.dependsOn}
                  placeholder="Depende de (Roles opcionais separados por vírgula, ex: Arquiteto)"
                  title="DAG de dependências: este agente só inicia após a conclusão bem-sucedida dos papéis informados"
                  onChange={(e) => update(i, { dependsOn: e.target.value })}
                />
                <textarea
                  className="sq-input sq-prompt"
                  value={d.prompt}
                  placeholder="Prompt base"
                  rows={3}
                  onChange={(e) => update(i, { prompt: e.target.value })}
                />
              </li>
            ))}
          </ol>
        </div>

        <div className="overlay-actions">
          <span className="tab-spacer sq-spacer" />
          <button type="button" className="btn" onClick={onClose}>
            Cancelar
          </button>
          <button type="button" className="btn btn-primary" onClick={save} data-testid="squad-save">
            Salvar Squad
          </button>
        </div>
      </div>
    </div>
  );
}
