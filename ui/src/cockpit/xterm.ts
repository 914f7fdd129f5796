// The terminal emulator behind every pane: xterm.js with the fit add-on, and the WebGL
// renderer where the browser gives a context (the DOM renderer otherwise, or after the
// context is lost: browsers keep only a few WebGL contexts alive at once).
import { FitAddon } from '@xterm/addon-fit';
import { WebglAddon } from '@xterm/addon-webgl';
import { Terminal, type ITerminalOptions, type ITheme } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';

import type { Disposable, SessionTerminal } from './interactiveSession';

export const TERMINAL_THEME: ITheme = {
  background: '#0a0c10',
  foreground: '#c9d1d9',
  cursor: '#58a6ff',
  cursorAccent: '#0a0c10',
  selectionBackground: '#388bfd33',
  black: '#484f58',
  red: '#ff7b72',
  green: '#3fb950',
  yellow: '#d29922',
  blue: '#58a6ff',
  magenta: '#bc8cff',
  cyan: '#39c5cf',
  white: '#b1bac4',
  brightBlack: '#6e7681',
  brightRed: '#ffa198',
  brightGreen: '#56d364',
  brightYellow: '#e3b341',
  brightBlue: '#79c0ff',
  brightMagenta: '#d2a8ff',
  brightCyan: '#56d4dd',
  brightWhite: '#f0f6fc',
};

export type TerminalKind = 'interactive' | 'task';

export function terminalOptions(kind: TerminalKind): ITerminalOptions {
  const interactive = kind === 'interactive';
  return {
    fontFamily: 'Menlo, Monaco, "Courier New", monospace',
    fontSize: 12,
    lineHeight: 1.2,
    convertEol: true,
    scrollback: 3000,
    cursorBlink: interactive,
    disableStdin: !interactive,
    theme: TERMINAL_THEME,
  };
}

export type RendererKind = 'webgl' | 'dom';

export interface XtermPane extends SessionTerminal {
  readonly terminal: Terminal;
  readonly renderer: RendererKind;
}

let webglWanted = true;

/** Turns the WebGL renderer off (or back on) for terminals created from now on; for comparisons. */
export function preferRenderer(kind: RendererKind): void {
  webglWanted = kind === 'webgl';
}

/** Opens a terminal in `container` and fits it. Throws when the terminal cannot be created. */
export function createXterm(container: HTMLElement, kind: TerminalKind): XtermPane {
  const terminal = new Terminal(terminalOptions(kind));
  const fitAddon = new FitAddon();
  terminal.loadAddon(fitAddon);
  terminal.open(container);
  let renderer: RendererKind = 'dom';
  const mark = () => container.setAttribute('data-renderer', renderer);
  if (webglWanted) {
    try {
      const webgl = new WebglAddon();
      webgl.onContextLoss(() => {
        webgl.dispose();
        renderer = 'dom';
        mark();
      });
      terminal.loadAddon(webgl);
      renderer = 'webgl';
    } catch {
      // no WebGL 2 here: the DOM renderer stays
    }
  }
  mark();
  const fit = () => {
    // A hidden container has no size; fitting it would shrink the terminal to nothing.
    if (container.clientWidth === 0 || container.clientHeight === 0) return;
    try {
      fitAddon.fit();
    } catch (err) {
      console.warn('terminal fit failed', err);
    }
  };
  // The size in effect, for whoever inspects the page.
  const showSize = () => {
    container.setAttribute('data-rows', String(terminal.rows));
    container.setAttribute('data-cols', String(terminal.cols));
  };
  terminal.onResize(showSize);
  fit();
  showSize();
  return {
    terminal,
    get renderer() {
      return renderer;
    },
    get rows() {
      return terminal.rows;
    },
    get cols() {
      return terminal.cols;
    },
    write: (data, callback) => terminal.write(data, callback),
    onData: (handler): Disposable => terminal.onData(handler),
    onResize: (handler): Disposable => terminal.onResize(handler),
    fit,
    dispose: () => terminal.dispose(),
  };
}

/** Calls `onResize` whenever `element` changes size; returns the disconnect. */
export function observeSize(element: HTMLElement, onResize: () => void): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {};
  const observer = new ResizeObserver(() => onResize());
  observer.observe(element);
  return () => observer.disconnect();
}
