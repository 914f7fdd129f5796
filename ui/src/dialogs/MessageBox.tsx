// The in-page message box, for browser mode: the message, and one or two buttons.
import { useEffect, useId, useRef, type KeyboardEvent } from 'react';

import { dialogKeyDown } from './focus';
import './dialogs.css';

export interface MessageBoxProps {
  message: string;
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  buttons?: 'ok' | 'okCancel' | 'yesNo';
  okLabel?: string;
  cancelLabel?: string;
  /** True for OK / Yes; false for Cancel / No, Escape or the close button. */
  onDone: (accepted: boolean) => void;
}

export function MessageBox({ message, title, kind = 'info', buttons = 'ok', okLabel, cancelLabel, onDone }: MessageBoxProps) {
  const titleId = useId();
  const messageId = useId();
  const dialogRef = useRef<HTMLDivElement>(null);
  const acceptRef = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    acceptRef.current?.focus();
  }, []);

  const accept = okLabel || (buttons === 'yesNo' ? 'Sim' : 'OK');
  const refuse = cancelLabel || (buttons === 'yesNo' ? 'Não' : 'Cancelar');

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    dialogKeyDown(event, dialogRef.current, () => onDone(false));
  };

  return (
    <div className="tv-dialog-backdrop">
      <div
        ref={dialogRef}
        className={`tv-dialog tv-message tv-${kind}`}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={messageId}
        data-testid="message-box"
        onKeyDown={onKeyDown}
      >
        <header className="tv-dialog-header">
          <h2 id={titleId}>{title || 'Tavrino ADE'}</h2>
        </header>
        <p id={messageId} className="tv-message-text">
          {message}
        </p>
        <footer className="tv-dialog-footer">
          <span className="tv-spacer" />
          {buttons !== 'ok' && (
            <button type="button" className="tv-button" data-testid="message-box-refuse" onClick={() => onDone(false)}>
              {refuse}
            </button>
          )}
          <button
            ref={acceptRef}
            type="button"
            className="tv-button tv-primary"
            data-testid="message-box-accept"
            onClick={() => onDone(true)}
          >
            {accept}
          </button>
        </footer>
      </div>
    </div>
  );
}
