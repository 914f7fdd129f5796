// Folder and file choosers and message boxes for every view. In the application's window
// they are the desktop's native dialogs, opened by the back end; in a browser (which
// cannot hand a page the paths of the user's folders) they are dialogs of the page's own.
import { createElement } from 'react';

import { invokeShell } from '../bridge';
import { showInPage } from './inPage';
import { MessageBox } from './MessageBox';

// The chooser is only ever shown in a browser, after a click: it is not part of the first
// paint's bundle.
const loadPathChooser = () => import('./PathChooser').then((m) => m.PathChooser);

export { confirmAction, promptText, type ConfirmOptions, type PromptTextOptions } from './prompts';

/** Where the page runs: in the application's window, or in a browser (`tavrino --serve`). */
export type ShellMode = 'desktop' | 'browser';

export interface PickFolderOptions {
  title?: string;
  /** The folder to start in; the home folder when absent. */
  defaultPath?: string;
}

export interface PickFileOptions {
  title?: string;
  /** The folder to start in (or a file in it). */
  defaultPath?: string;
  multiple?: boolean;
}

export interface MessageBoxOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  /** "ok" (the default), "okCancel" or "yesNo". */
  buttons?: 'ok' | 'okCancel' | 'yesNo';
  okLabel?: string;
  cancelLabel?: string;
}

let mode: Promise<ShellMode> | null = null;

/** Asked of the back end once; a failed question is asked again next time. */
export function shellMode(): Promise<ShellMode> {
  if (!mode) {
    const asked: Promise<ShellMode> = invokeShell<string>('plugin:app|mode').then(
      (value) => (value === 'desktop' ? 'desktop' : 'browser'),
      () => {
        if (mode === asked) mode = null;
        return 'browser';
      },
    );
    mode = asked;
  }
  return mode;
}

/** The folder the user chose, or null when they cancelled. */
export async function pickFolder(options: PickFolderOptions = {}): Promise<string | null> {
  if ((await shellMode()) === 'desktop') {
    return invokeShell<string | null>('plugin:dialog|open', {
      directory: true,
      multiple: false,
      title: options.title,
      defaultPath: options.defaultPath,
    });
  }
  const PathChooser = await loadPathChooser();
  const chosen = await showInPage<string[] | null>((done) =>
    createElement(PathChooser, { mode: 'folder', title: options.title, initialPath: options.defaultPath, onDone: done }),
  );
  return chosen?.[0] ?? null;
}

/** The file the user chose (or, with `multiple`, the files), or null when they cancelled. */
export function pickFile(options?: PickFileOptions & { multiple?: false }): Promise<string | null>;
export function pickFile(options: PickFileOptions & { multiple: true }): Promise<string[] | null>;
export async function pickFile(options: PickFileOptions = {}): Promise<string | string[] | null> {
  const multiple = options.multiple === true;
  let chosen: string[] | null;
  if ((await shellMode()) === 'desktop') {
    const value = await invokeShell<string | string[] | null>('plugin:dialog|open', {
      directory: false,
      multiple,
      title: options.title,
      defaultPath: options.defaultPath,
    });
    chosen = value === null ? null : Array.isArray(value) ? value : [value];
  } else {
    const PathChooser = await loadPathChooser();
    chosen = await showInPage<string[] | null>((done) =>
      createElement(PathChooser, {
        mode: 'file',
        multiple,
        title: options.title,
        initialPath: options.defaultPath,
        onDone: done,
      }),
    );
  }
  if (chosen === null || chosen.length === 0) return null;
  return multiple ? chosen : (chosen[0] ?? null);
}

export interface PickSavePathOptions {
  title?: string;
  /** The file offered: a full path, its folder is where the chooser starts. */
  defaultPath: string;
}

/** Where the user chose to save a file, or null when they cancelled. */
export async function pickSavePath(options: PickSavePathOptions): Promise<string | null> {
  if ((await shellMode()) === 'desktop') {
    return invokeShell<string | null>('plugin:dialog|save', { title: options.title, defaultPath: options.defaultPath });
  }
  const cut = Math.max(options.defaultPath.lastIndexOf('/'), options.defaultPath.lastIndexOf('\\'));
  const PathChooser = await loadPathChooser();
  const chosen = await showInPage<string[] | null>((done) =>
    createElement(PathChooser, {
      mode: 'save',
      title: options.title,
      initialPath: cut > 0 ? options.defaultPath.slice(0, cut) : undefined,
      defaultName: cut >= 0 ? options.defaultPath.slice(cut + 1) : options.defaultPath,
      onDone: done,
    }),
  );
  return chosen?.[0] ?? null;
}

/** Shows `message`; true when the user accepted (OK / Yes), false otherwise. */
export async function messageBox(message: string, options: MessageBoxOptions = {}): Promise<boolean> {
  if ((await shellMode()) === 'desktop') {
    return invokeShell<boolean>('plugin:dialog|message', { message, ...options });
  }
  return showInPage<boolean>((done) => createElement(MessageBox, { message, ...options, onDone: done }));
}

// Reachable from the developer tools and end-to-end tests, like window.tavrinoBridge.
declare global {
  interface Window {
    tavrinoDialogs?: {
      shellMode: typeof shellMode;
      pickFolder: typeof pickFolder;
      pickFile: typeof pickFile;
      messageBox: typeof messageBox;
    };
  }
}
window.tavrinoDialogs = { shellMode, pickFolder, pickFile, messageBox };
