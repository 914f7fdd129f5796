// The in-page text prompt: a question, one line to answer it, OK and Cancel. A web view need
// not offer window.prompt (some hosts return null at once), so the page asks in its own way.
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';

import { dialogKeyDown } from './focus';
import './dialogs.css';
import './prompts.css';

export interface TextPromptProps {
  message: string;
  title?: string;
  defaultValue?: string;
  placeholder?: string;
  okLabel?: string;
  cancelLabel?: string;
  /** The text as typed (possibly empty) for OK; null for Cancel, Escape or the close button. */
  onDone: (value: string | null) => void;
}

export function TextPrompt({ message, title, defaultValue = '', placeholder, okLabel, cancelLabel, onDone }: TextPromptProps) {
  const titleId = useId();
  const messageId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const [value, setValue] = useState(defaultValue);

  useEffect(() => {
    inputRef.current?.focus();
    inputRef.current?.select();
  }, []);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    dialogKeyDown(event, dialogRef.current, () => onDone(null));
  };

  return (
    <div className="tv-dialog-backdrop">
      <div
        ref={dialogRef}
        className="tv-dialog tv-message tv-info"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
        data-testid="text-prompt"
        onKeyDown={onKeyDown}
      >
        <header className="tv-dialog-header">
          <h2 id={titleId}>{title || 'Tavrino ADE'}</h2>
          <button type="button" className="tv-dialog-close" aria-label="Fechar" title="Fechar" onClick={() => onDone(null)}>
            ×
          </button>
        </header>
        <form
          className="tv-prompt-form"
          onSubmit={(e) => {
            e.preventDefault();
            onDone(value);
          }}
        >
          <label id={messageId} className="tv-message-text tv-prompt-label">
            {message}
            <input
              ref={inputRef}
              className="tv-chooser-path tv-prompt-input"
              spellCheck={false}
              autoComplete="off"
              value={value}
              placeholder={placeholder}
              data-testid="text-prompt-input"
              onChange={(e) => setValue(e.target.value)}
            />
          </label>
          <footer className="tv-dialog-footer">
            <span className="tv-spacer" />
            <button type="button" className="tv-button" data-testid="text-prompt-cancel" onClick={() => onDone(null)}>
              {cancelLabel || 'Cancelar'}
            </button>
            <button type="submit" className="tv-button tv-primary" data-testid="text-prompt-accept">
              {okLabel || 'OK'}
            </button>
          </footer>
        </form>
      </div>
    </div>
  );
}
