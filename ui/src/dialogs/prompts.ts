// A question answered with a line of text, and a yes-or-no confirmation, for every view.
// Both are the page's own in every host: window.prompt and window.confirm are missing or
// answer at once in some web views, and the desktop's native dialogs have no text field.
import { createElement } from 'react';

import { showInPage } from './inPage';
import { MessageBox } from './MessageBox';
import { TextPrompt } from './TextPrompt';

export interface PromptTextOptions {
  title?: string;
  defaultValue?: string;
  placeholder?: string;
  okLabel?: string;
  cancelLabel?: string;
}

/** The text the user typed (possibly empty), or null when they cancelled. */
export function promptText(message: string, options: PromptTextOptions = {}): Promise<string | null> {
  return showInPage<string | null>((done) => createElement(TextPrompt, { message, ...options, onDone: done }));
}

export interface ConfirmOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

/** True when the user confirmed; false for Cancel, Escape or closing. */
export function confirmAction(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  return showInPage<boolean>((done) =>
    createElement(MessageBox, { message, kind: options.kind ?? 'warning', buttons: 'okCancel', ...options, onDone: done }),
  );
}
