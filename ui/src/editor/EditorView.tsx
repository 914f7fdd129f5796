// The editor tab: the project's files in an explorer, open files in tabs, each read from and
// saved to disk through the guarded file commands.
import { useCallback, useEffect, useRef, useState } from 'react';

import type { BridgePort } from '../bridge/port';
import type { FileStat } from '../bridge/records';
import { pageBridge } from '../bridge/pageBridge';
import { errorText } from '../common/errors';
import { storage, type KeyValueStore } from '../common/storage';
import { toast } from '../common/toast';
import { messageBox, pickFile } from '../dialogs';
import { loadMonaco, type Monaco } from '../monaco/load';
import { dropUnsaved, keepUnsaved, takeUnsaved, watchLiveEdits } from './buffers';
import { CodeEditor, type TextModel } from './CodeEditor';
import {
  closeDirtyQuestion,
  editorFolder,
  NO_FOLDER,
  overwriteQuestion,
  resolveOpenPath,
  restoreTabs,
  SHOW_EXPLORER_KEY,
  storeTabs,
  TABS_WRITE_DELAY_MS,
  withoutTab,
  withTab,
  type EditorTab,
} from './editorRules';
import { Explorer } from './Explorer';
import './editor.css';

export interface EditorViewProps {
  /** The project folder ("" when none is open). */
  folder: string;
  /** A file chosen elsewhere (search, graph) to open; "" for none. */
  selectedFile: string;
  /** Called once `selectedFile` has been opened, so the same file can be chosen again. */
  onSelectedFileOpened: () => void;
  bridge?: BridgePort;
  store?: KeyValueStore;
}

/** A tab's text: the model once the editor has one, until then the text read. */
interface Doc {
  saved: string;
  model: TextModel | null;
  pending: string | null;
  savedVersion: number;
  /** The file's size and time of change when `saved` was read or written (taken before). */
  stamp: FileStat | null;
}

const sameStamp = (a: FileStat | null, b: FileStat | null) => a !== null && b !== null && a.size === b.size && a.modified_ms === b.modified_ms;

interface TabsState {
  folder: string;
  tabs: EditorTab[];
  active: string | null;
}

/** The file commands' `root`: the folder, left out when there is none. */
const rootOf = (folder: string) => (folder === NO_FOLDER ? {} : { root: folder });

function restoreState(store: KeyValueStore, folder: string): TabsState {
  return { folder, ...restoreTabs(store, folder) };
}

export default function EditorView({ folder: projectFolder, selectedFile, onSelectedFileOpened, bridge = pageBridge, store = storage }: EditorViewProps) {
  const folder = editorFolder(projectFolder);
  const [state, setState] = useState<TabsState>(() => restoreState(store, folder));
  // Another folder brings its own tabs, before anything of the old one is shown with it.
  let current = state;
  if (state.folder !== folder) {
    current = restoreState(store, folder);
    setState(current);
  }
  const { tabs, active } = current;
  const activeTab = tabs.find((t) => t.path === active) ?? null;

  const [showExplorer, setShowExplorer] = useState(() => store.read(SHOW_EXPLORER_KEY) !== 'false');
  const [monaco, setMonaco] = useState<Monaco | null>(null);
  const [monacoError, setMonacoError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  // Bumped when a text arrives, so that the render after it makes the text's model.
  const [, setTextsArrived] = useState(0);
  const docs = useRef(new Map<string, Doc>());
  const latest = useRef({ current, folder, monaco, saving });
  latest.current = { current, folder, monaco, saving };

  const updateTab = useCallback((path: string, change: Partial<EditorTab>) => {
    setState((s) => ({ ...s, tabs: s.tabs.map((t) => (t.path === path ? { ...t, ...change } : t)) }));
  }, []);

  /** The file's stamp, or null when it cannot be had (gone, refused). */
  const stampOf = useCallback(
    (path: string): Promise<FileStat | null> => bridge.invoke('stat_file', { path, ...rootOf(latest.current.folder) }).catch(() => null),
    [bridge],
  );

  useEffect(() => {
    let live = true;
    loadMonaco().then(
      (m) => live && setMonaco(m),
      (err: unknown) => live && setMonacoError(errorText(err)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    store.write(SHOW_EXPLORER_KEY, String(showExplorer));
  }, [store, showExplorer]);

  useEffect(() => watchLiveEdits(() => latest.current.current.tabs.some((t) => t.dirty)), []);

  // The folder's texts go with it: unsaved ones are kept for later, the models disposed.
  useEffect(() => {
    const open = docs.current;
    return () => {
      for (const [path, doc] of open) {
        const model = doc.model;
        // A kept edit the editor never showed (it did not load) is still only in `pending`.
        const text = model ? (model.getAlternativeVersionId() !== doc.savedVersion ? model.getValue() : null) : doc.pending;
        if (text !== null && text !== doc.saved) keepUnsaved(folder, path, { saved: doc.saved, text, stamp: doc.stamp });
        model?.dispose();
      }
      open.clear();
    };
  }, [folder]);

  // Tabs are written a moment after their last change, and at once when the view goes.
  const stored = JSON.stringify([current.folder, tabs.map((t) => [t.path, t.label]), active]);
  const pendingWrite = useRef<(() => void) | null>(null);
  useEffect(() => {
    const write = () => {
      pendingWrite.current = null;
      storeTabs(store, current.folder, tabs, active);
    };
    pendingWrite.current = write;
    const timer = setTimeout(write, TABS_WRITE_DELAY_MS);
    return () => clearTimeout(timer);
    // `stored` stands for the folder, the tabs' paths and labels and the active path.
  }, [store, stored]);
  useEffect(() => () => pendingWrite.current?.(), []);

  /** The model of a loaded text, made once the editor is there. */
  const modelFor = useCallback((m: Monaco, path: string, doc: Doc): TextModel => {
    if (doc.model && !doc.model.isDisposed()) return doc.model;
    const uri = m.Uri.file(path);
    m.editor.getModel(uri)?.dispose();
    const model = m.editor.createModel(doc.saved, undefined, uri);
    doc.savedVersion = model.getAlternativeVersionId();
    if (doc.pending !== null && doc.pending !== doc.saved) {
      // An edit kept from before: applied as an edit, so that undo leads back to the disk's text.
      model.pushEditOperations([], [{ range: model.getFullModelRange(), text: doc.pending }], () => null);
    }
    doc.pending = null;
    doc.model = model;
    model.onDidChangeContent(() => {
      const dirty = model.getAlternativeVersionId() !== doc.savedVersion;
      const tab = latest.current.current.tabs.find((t) => t.path === path);
      if (tab && tab.dirty !== dirty) updateTab(path, { dirty });
    });
    return model;
  }, [updateTab]);

  // The active tab's text: read when nothing of it is held; re-read when it is shown again
  // and has no edits, so that a change made on disk meanwhile shows.
  useEffect(() => {
    const tab = activeTab;
    if (!tab || tab.error) return;
    const path = tab.path;
    const doc = docs.current.get(path);
    let live = true;
    if (!doc) {
      const kept = takeUnsaved(folder, path);
      if (kept) {
        docs.current.set(path, { saved: kept.saved, model: null, pending: kept.text, savedVersion: -1, stamp: kept.stamp });
        updateTab(path, { isLoading: false, dirty: kept.text !== kept.saved });
        setTextsArrived((n) => n + 1);
        return;
      }
      if (!tab.isLoading) updateTab(path, { isLoading: true });
      const stamp = stampOf(path);
      stamp
        .then(() => bridge.invoke('read_file', { path, ...rootOf(folder) }))
        .then(async (text) => {
          if (!live || latest.current.folder !== folder) return;
          docs.current.set(path, { saved: text, model: null, pending: text, savedVersion: -1, stamp: await stamp });
          updateTab(path, { isLoading: false, dirty: false, error: null });
          setTextsArrived((n) => n + 1);
        })
        .catch((err) => {
          if (!live) return;
          updateTab(path, { isLoading: false, error: errorText(err) });
        });
      return () => {
        live = false;
      };
    }
    if (tab.isLoading || tab.dirty) return;
    // Unchanged on disk (same size and time of change): nothing to read again.
    const stamp = stampOf(path);
    stamp
      .then((now) => (sameStamp(now, doc.stamp) ? null : bridge.invoke('read_file', { path, ...rootOf(folder) })))
      .then(async (text) => {
        const still = latest.current.current.tabs.find((t) => t.path === path);
        if (text === null || !live || !still || still.dirty) return;
        doc.stamp = await stamp;
        if (text === doc.saved) return;
        doc.saved = text;
        if (doc.model && !doc.model.isDisposed()) {
          doc.model.setValue(text);
          doc.savedVersion = doc.model.getAlternativeVersionId();
          updateTab(path, { dirty: false });
        } else {
          doc.pending = text;
        }
      })
      .catch(() => {
        // Gone or unreadable now: what is shown stays, and saving brings it back.
      });
    return () => {
      live = false;
    };
    // Run when another tab becomes active or the active one finishes loading.
  }, [bridge, stampOf, folder, active, activeTab?.isLoading, activeTab?.error]);

  const openPath = useCallback((path: string) => {
    setState((s) => ({ ...s, tabs: withTab(s.tabs, path), active: path }));
  }, []);

  // A file chosen in the search overlays or the graph.
  useEffect(() => {
    if (!selectedFile) return;
    openPath(resolveOpenPath(selectedFile, folder));
    onSelectedFileOpened();
  }, [selectedFile, folder, openPath, onSelectedFileOpened]);

  const save = useCallback(async () => {
    const { current: s, saving: busy, folder: f } = latest.current;
    const tab = s.tabs.find((t) => t.path === s.active);
    if (!tab || busy || tab.isLoading || !tab.dirty || tab.error) return;
    const doc = docs.current.get(tab.path);
    const model = doc?.model;
    if (!doc || !model || model.isDisposed()) return;
    const text = model.getValue();
    const version = model.getAlternativeVersionId();
    setSaving(true);
    try {
      // Someone else (an agent, another editor) may have written the file since it was read:
      // when its stamp moved, its text is compared, and the user decides.
      const now = await stampOf(tab.path);
      if (now !== null && !sameStamp(now, doc.stamp)) {
        const disk = await bridge.invoke('read_file', { path: tab.path, ...rootOf(f) }).catch(() => null);
        if (disk !== null && disk !== doc.saved && disk !== text) {
          const replace = await messageBox(overwriteQuestion(tab.label), { title: 'Tavrino ADE', kind: 'warning', buttons: 'okCancel', okLabel: 'Salvar', cancelLabel: 'Cancelar' });
          if (!replace) return;
        }
      }
      await bridge.invoke('write_file', { path: tab.path, contents: text, ...rootOf(f) });
      doc.stamp = await stampOf(tab.path);
      doc.saved = text;
      doc.savedVersion = version;
      if (!model.isDisposed()) updateTab(tab.path, { dirty: model.getAlternativeVersionId() !== version });
      toast.success(`Salvo: ${tab.label}`);
    } catch (err) {
      toast.error(`Erro ao salvar: ${errorText(err)}`);
    } finally {
      setSaving(false);
    }
  }, [bridge, stampOf, updateTab]);

  const closeTab = useCallback(
    async (path: string) => {
      const tab = latest.current.current.tabs.find((t) => t.path === path);
      if (!tab) return;
      if (tab.dirty) {
        const close = await messageBox(closeDirtyQuestion(tab.label), { title: 'Tavrino ADE', kind: 'warning', buttons: 'okCancel', okLabel: 'Fechar', cancelLabel: 'Cancelar' });
        if (!close) return;
      }
      docs.current.get(path)?.model?.dispose();
      docs.current.delete(path);
      dropUnsaved(latest.current.folder, path);
      setState((s) => ({ ...s, ...withoutTab(s.tabs, path, s.active) }));
    },
    [],
  );

  const openDialog = useCallback(async () => {
    const f = latest.current.folder;
    try {
      const chosen = await pickFile({ title: 'Abrir Arquivo no Editor', ...(f === NO_FOLDER ? {} : { defaultPath: f }) });
      if (chosen) openPath(chosen);
    } catch (err) {
      console.error('Erro ao abrir arquivo:', err);
    }
  }, [openPath]);

  const toggleExplorer = useCallback(() => setShowExplorer((v) => !v), []);

  // Ctrl/Cmd+S, W, O and E anywhere while the editor is shown, ahead of the text widget.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey || e.shiftKey || e.defaultPrevented) return;
      if (document.querySelector('[aria-modal="true"]')) return;
      const key = e.key.toLowerCase();
      const run = { s: save, w: () => latest.current.current.active && closeTab(latest.current.current.active), o: openDialog, e: toggleExplorer }[key];
      if (!run) return;
      e.preventDefault();
      e.stopPropagation();
      void run();
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [save, closeTab, openDialog, toggleExplorer]);

  const doc = activeTab ? docs.current.get(activeTab.path) : undefined;
  const model = monaco && activeTab && doc && !activeTab.error ? modelFor(monaco, activeTab.path, doc) : null;
  const status = !activeTab ? '' : activeTab.isLoading ? 'Carregando...' : activeTab.dirty ? 'Modificado' : 'Salvo';

  return (
    <section className="ed-view" data-testid="editor-view">
      {showExplorer && <Explorer folder={folder} activePath={active} onOpen={openPath} onHide={toggleExplorer} bridge={bridge} />}
      <div className="ed-main">
        <div className="ed-bar">
          <button
            type="button"
            className="icon-btn ed-small"
            title={showExplorer ? 'Ocultar explorador de arquivos (⌘E)' : 'Exibir explorador de arquivos (⌘E)'}
            aria-pressed={showExplorer}
            onClick={toggleExplorer}
          >
            ☰
          </button>
          <div className="ed-tabs" role="tablist">
            {tabs.map((t) => (
              <div
                key={t.path}
                className={`ed-tab${t.path === active ? ' active' : ''}`}
                role="tab"
                aria-selected={t.path === active}
                title={t.path}
                data-testid="editor-tab"
                data-path={t.path}
              >
                <button type="button" className="ed-tab-label" onClick={() => openPath(t.path)}>
                  {/* Restored tabs wait unread until they are shown; only a read in flight spins. */}
                  {t.isLoading && t.path === active && <span className="ed-spinner" aria-label="Carregando" />}
                  {t.label}
                </button>
                {t.dirty && <span className="ed-dirty" title="Modificado" />}
                <button type="button" className="ed-tab-close" title="Fechar aba (Ctrl+W / Cmd+W)" onClick={() => void closeTab(t.path)}>
                  ✕
                </button>
              </div>
            ))}
            <button type="button" className="icon-btn ed-small" title="Abrir Arquivo... (Ctrl+O / Cmd+O)" onClick={() => void openDialog()}>
              +
            </button>
          </div>
          {activeTab && (
            <>
              <span className={`ed-status ed-status-${activeTab.isLoading ? 'loading' : activeTab.dirty ? 'dirty' : 'saved'}`} data-testid="editor-status">
                {status}
              </span>
              <button
                type="button"
                className="btn btn-primary ed-save"
                title="Salvar alterações (Ctrl+S / Cmd+S)"
                disabled={!activeTab.dirty || activeTab.isLoading || saving || activeTab.error !== null}
                onClick={() => void save()}
              >
                {saving ? 'Salvando...' : 'Salvar'}
              </button>
            </>
          )}
        </div>
        <div className="ed-body">
          {!activeTab ? (
            <div className="ed-empty" data-testid="editor-empty">
              <p className="ed-empty-title">Nenhum arquivo aberto no editor.</p>
              <p>Selecione um arquivo no explorador à esquerda ou abra diretamente.</p>
              <button type="button" className="btn" onClick={() => void openDialog()}>
                Abrir Arquivo...
              </button>
            </div>
          ) : activeTab.error ? (
            <div className="ed-empty ed-error" data-testid="editor-error">
              <p className="ed-empty-title">{activeTab.label}</p>
              <p>{activeTab.error}</p>
            </div>
          ) : monacoError ? (
            <div className="ed-empty ed-error">Não foi possível carregar o editor: {monacoError}</div>
          ) : !monaco ? (
            <div className="ed-empty">Carregando editor Monaco...</div>
          ) : (
            <CodeEditor monaco={monaco} model={model} readOnly={activeTab.isLoading} />
          )}
        </div>
      </div>
    </section>
  );
}
