// One editor widget showing whichever model it is given; the view owns the models. The
// cursor and scroll position of each model are kept while another one is shown.
import { useEffect, useRef } from 'react';

import { BASE_OPTIONS, type Monaco } from '../monaco/load';

type Editor = ReturnType<Monaco['editor']['create']>;
export type TextModel = ReturnType<Monaco['editor']['createModel']>;
type ViewState = ReturnType<Editor['saveViewState']>;

export interface CodeEditorProps {
  monaco: Monaco;
  model: TextModel | null;
  readOnly: boolean;
}

export function CodeEditor({ monaco, model, readOnly }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<Editor | null>(null);
  const shown = useRef<TextModel | null>(null);
  const viewStates = useRef(new WeakMap<TextModel, ViewState>());

  useEffect(() => {
    if (!host.current) return;
    const created = monaco.editor.create(host.current, { ...BASE_OPTIONS, model: null, readOnly: true });
    editor.current = created;
    return () => {
      created.dispose();
      editor.current = null;
      shown.current = null;
    };
  }, [monaco]);

  useEffect(() => {
    const e = editor.current;
    if (!e || shown.current === model) return;
    const previous = shown.current;
    if (previous && !previous.isDisposed()) viewStates.current.set(previous, e.saveViewState());
    e.setModel(model);
    shown.current = model;
    if (model) {
      const state = viewStates.current.get(model);
      if (state) e.restoreViewState(state);
      e.focus();
    }
  }, [monaco, model]);

  useEffect(() => {
    editor.current?.updateOptions({ readOnly });
  }, [monaco, readOnly]);

  return <div ref={host} className="ed-monaco" data-testid="code-editor" />;
}
