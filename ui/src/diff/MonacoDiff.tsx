// The read-only side-by-side diff of a review: the editor's diff mode over the texts before
// and after, rebuilt from the diff lines by the caller.
import { useEffect, useRef, useState } from 'react';

import { BASE_OPTIONS, loadMonaco, type Monaco } from '../monaco/load';

type DiffEditor = ReturnType<Monaco['editor']['createDiffEditor']>;

export interface MonacoDiffProps {
  before: string;
  after: string;
  /** The editor's language id (typescript, rust, plaintext, ...). */
  language: string;
}

export default function MonacoDiff({ before, after, language }: MonacoDiffProps) {
  const host = useRef<HTMLDivElement>(null);
  const [monaco, setMonaco] = useState<Monaco | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const editor = useRef<DiffEditor | null>(null);

  useEffect(() => {
    let live = true;
    loadMonaco().then(
      (m) => live && setMonaco(m),
      (err: unknown) => live && setFailed(err instanceof Error ? err.message : String(err)),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    if (!monaco || !host.current) return;
    const diff = monaco.editor.createDiffEditor(host.current, {
      ...BASE_OPTIONS,
      readOnly: true,
      originalEditable: false,
      renderSideBySide: true,
      useInlineViewWhenSpaceIsLimited: false,
      fontSize: 12,
      lineNumbersMinChars: 3,
      scrollBeyondLastLine: false,
      renderOverviewRuler: false,
    });
    editor.current = diff;
    return () => {
      const models = diff.getModel();
      diff.dispose();
      models?.original.dispose();
      models?.modified.dispose();
      editor.current = null;
    };
  }, [monaco]);

  // New texts get new models; the old ones go with them.
  useEffect(() => {
    const diff = editor.current;
    if (!monaco || !diff) return;
    const old = diff.getModel();
    diff.setModel({
      original: monaco.editor.createModel(before, language),
      modified: monaco.editor.createModel(after, language),
    });
    old?.original.dispose();
    old?.modified.dispose();
  }, [monaco, before, after, language]);

  if (failed) return <div className="sq-review-loading">Não foi possível carregar o editor: {failed}</div>;
  return (
    <div className="diff-monaco" data-testid="monaco-diff" data-language={language}>
      {!monaco && <div className="sq-review-loading">Carregando Monaco Diff Editor...</div>}
      <div ref={host} className="diff-monaco-host" />
    </div>
  );
}
