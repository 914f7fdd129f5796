// The in-page folder and file chooser, for browser mode (a browser cannot hand a page the
// paths of the user's folders): a path field and a directory browser fed by `read_dir`; to
// save, a file name field under the browser.
import { useCallback, useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';

import { invoke } from '../bridge';
import { errorText } from '../common/errors';
import type { DirEntry } from '../bridge/records';
import { joinPath, listedFolder, parentOf, visibleEntries } from './paths';
import { dialogKeyDown } from './focus';
import './dialogs.css';
import './saveChooser.css';

export interface PathChooserProps {
  mode: 'folder' | 'file' | 'save';
  multiple?: boolean;
  title?: string;
  /** Where to start; the home folder when empty. */
  initialPath?: string;
  /** In save mode, the file name offered. */
  defaultName?: string;
  /** The chosen paths, or null when cancelled. */
  onDone: (paths: string[] | null) => void;
}

export function PathChooser({ mode, multiple = false, title, initialPath, defaultName, onDone }: PathChooserProps) {
  const titleId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const request = useRef(0);
  // Counts the user's edits of the path field: a listing asked for before the latest edit
  // must not put its folder over what the user has typed since.
  const edits = useRef(0);
  const [pathText, setPathText] = useState(initialPath?.trim() || '~');
  const [current, setCurrent] = useState<string | null>(null);
  const [entries, setEntries] = useState<DirEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [showHidden, setShowHidden] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [name, setName] = useState(defaultName ?? '');

  /** Lists `path`; the folder it resolved to, or null when it could not be listed. */
  const open = useCallback(async (path: string): Promise<string | null> => {
    const target = path.trim();
    if (target === '') return null;
    const mine = ++request.current;
    const editsBefore = edits.current;
    setLoading(true);
    try {
      // The folder is its own root: the back end's guard still refuses system folders.
      const listing = await invoke('read_dir', { path: target, root: target, depth: 1 });
      if (mine !== request.current) return null;
      const folder = listedFolder(listing) ?? target;
      setEntries(listing);
      setCurrent(folder);
      if (edits.current === editsBefore) setPathText(folder);
      setSelected([]);
      setError(null);
      return folder;
    } catch (err) {
      if (mine === request.current) setError(errorText(err));
      return null;
    } finally {
      if (mine === request.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    void open(initialPath?.trim() || '~');
    inputRef.current?.focus();
  }, [open, initialPath]);

  const shown = visibleEntries(entries, { files: mode !== 'folder', hidden: showHidden });
  const parent = current === null ? null : parentOf(current);

  const cancel = () => onDone(null);

  const choose = async () => {
    if (mode === 'file') {
      if (selected.length > 0) onDone(selected);
      return;
    }
    if (mode === 'save') {
      // The file goes into the folder listed; a path typed but not opened is opened first.
      const typed = pathText.trim();
      const folder = typed !== current ? await open(typed) : current;
      if (folder !== null && name.trim() !== '') onDone([joinPath(folder, name.trim())]);
      return;
    }
    // A path typed but not yet opened is opened first, so what comes back is a folder
    // that exists, in its resolved form.
    const typed = pathText.trim();
    const folder = typed !== current ? await open(typed) : current;
    if (folder !== null) onDone([folder]);
  };

  const pick = (entry: DirEntry) => {
    if (entry.is_dir) {
      void open(entry.path);
      return;
    }
    if (mode === 'save') {
      setName(entry.name);
      return;
    }
    setSelected((was) => {
      if (!multiple) return [entry.path];
      return was.includes(entry.path) ? was.filter((p) => p !== entry.path) : [...was, entry.path];
    });
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    dialogKeyDown(event, dialogRef.current, () => cancel());
  };

  const chooseLabel = mode === 'folder' ? 'Selecionar esta pasta' : mode === 'save' ? 'Salvar' : 'Abrir';
  const canChoose =
    !loading && (mode === 'folder' ? pathText.trim() !== '' : mode === 'save' ? name.trim() !== '' : selected.length > 0);

  return (
    <div
      className="tv-dialog-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) cancel();
      }}
    >
      <div
        ref={dialogRef}
        className="tv-dialog tv-chooser"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        data-testid="folder-chooser"
        data-mode={mode}
        onKeyDown={onKeyDown}
      >
        <header className="tv-dialog-header">
          <h2 id={titleId}>{title || (mode === 'folder' ? 'Selecionar pasta' : mode === 'save' ? 'Salvar arquivo' : 'Abrir arquivo')}</h2>
          <button type="button" className="tv-dialog-close" aria-label="Fechar" title="Fechar" onClick={cancel}>
            ×
          </button>
        </header>

        <form
          className="tv-chooser-bar"
          onSubmit={(e) => {
            e.preventDefault();
            void open(pathText);
          }}
        >
          <button
            type="button"
            className="tv-icon-button"
            title="Pasta acima"
            aria-label="Pasta acima"
            data-testid="folder-chooser-up"
            disabled={parent === null || loading}
            onClick={() => parent !== null && void open(parent)}
          >
            ↑
          </button>
          <button
            type="button"
            className="tv-icon-button"
            title="Pasta pessoal"
            aria-label="Pasta pessoal"
            onClick={() => void open('~')}
          >
            ~
          </button>
          <input
            ref={inputRef}
            className="tv-chooser-path"
            aria-label="Caminho"
            spellCheck={false}
            autoComplete="off"
            value={pathText}
            data-testid="folder-chooser-path"
            onChange={(e) => {
              edits.current += 1;
              setPathText(e.target.value);
            }}
          />
          <button type="submit" className="tv-button" data-testid="folder-chooser-go">
            Ir
          </button>
        </form>

        <ul
          className="tv-chooser-list"
          role="listbox"
          aria-label={mode === 'folder' ? 'Subpastas' : 'Arquivos e pastas'}
          aria-multiselectable={mode === 'file' && multiple}
          aria-busy={loading}
          data-testid="folder-chooser-list"
          data-folder={current ?? ''}
        >
          {shown.length === 0 && !loading && (
            <li className="tv-chooser-empty">{mode === 'folder' ? 'Nenhuma subpasta' : 'Pasta vazia'}</li>
          )}
          {shown.map((entry) => {
            const isSelected = selected.includes(entry.path);
            return (
              <li key={entry.path} role="option" aria-selected={isSelected}>
                <button
                  type="button"
                  className={`tv-chooser-entry${entry.is_dir ? ' is-dir' : ''}${isSelected ? ' is-selected' : ''}`}
                  data-testid="folder-chooser-entry"
                  data-path={entry.path}
                  title={entry.path}
                  onClick={() => pick(entry)}
                  onDoubleClick={() => {
                    if (!entry.is_dir && (mode === 'save' || !multiple)) onDone([entry.path]);
                  }}
                >
                  <span className="tv-chooser-icon" aria-hidden="true">
                    {entry.is_dir ? '▸' : '·'}
                  </span>
                  {entry.name}
                </button>
              </li>
            );
          })}
        </ul>

        {mode === 'save' && (
          <label className="tv-chooser-name">
            Nome do arquivo
            <input
              className="tv-chooser-path"
              spellCheck={false}
              autoComplete="off"
              value={name}
              data-testid="folder-chooser-name"
              onChange={(e) => setName(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Enter' && canChoose) void choose();
              }}
            />
          </label>
        )}

        {error !== null && (
          <p className="tv-dialog-error" role="alert" data-testid="folder-chooser-error">
            {error}
          </p>
        )}

        <footer className="tv-dialog-footer">
          <label className="tv-check">
            <input type="checkbox" checked={showHidden} onChange={(e) => setShowHidden(e.target.checked)} />
            Mostrar ocultos
          </label>
          <span className="tv-spacer" />
          <button type="button" className="tv-button" data-testid="folder-chooser-cancel" onClick={cancel}>
            Cancelar
          </button>
          <button
            type="button"
            className="tv-button tv-primary"
            data-testid="folder-chooser-select"
            disabled={!canChoose}
            onClick={() => void choose()}
          >
            {chooseLabel}
          </button>
        </footer>
      </div>
    </div>
  );
}
