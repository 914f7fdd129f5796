// The code editor component: Monaco, bundled with the page and served from our own origin.
// This module is only ever imported on demand (see ./load.ts), so that the editor, its
// languages and its workers stay out of the first paint. The page's content policy allows
// scripts from our origin only: no loader from a CDN, no workers made from blobs. Each
// worker is a file of the build, imported through Vite.
import * as monaco from 'monaco-editor/editor/editor.api.js';
// The editor's own features: find and replace, folding, bracket matching, multiple
// cursors, the context menu, the command palette, ...
import 'monaco-editor/features/register.all.js';
// Syntax colouring for the languages a workspace usually holds. Each registration is
// small; its tokenizer is fetched the first time a file of that language is opened.
import 'monaco-editor/languages/definitions/typescript/register.js';
import 'monaco-editor/languages/definitions/javascript/register.js';
import 'monaco-editor/languages/definitions/css/register.js';
import 'monaco-editor/languages/definitions/scss/register.js';
import 'monaco-editor/languages/definitions/less/register.js';
import 'monaco-editor/languages/definitions/html/register.js';
import 'monaco-editor/languages/definitions/xml/register.js';
import 'monaco-editor/languages/definitions/markdown/register.js';
import 'monaco-editor/languages/definitions/python/register.js';
import 'monaco-editor/languages/definitions/rust/register.js';
import 'monaco-editor/languages/definitions/go/register.js';
import 'monaco-editor/languages/definitions/cpp/register.js';
import 'monaco-editor/languages/definitions/csharp/register.js';
import 'monaco-editor/languages/definitions/java/register.js';
import 'monaco-editor/languages/definitions/kotlin/register.js';
import 'monaco-editor/languages/definitions/swift/register.js';
import 'monaco-editor/languages/definitions/ruby/register.js';
import 'monaco-editor/languages/definitions/php/register.js';
import 'monaco-editor/languages/definitions/lua/register.js';
import 'monaco-editor/languages/definitions/shell/register.js';
import 'monaco-editor/languages/definitions/powershell/register.js';
import 'monaco-editor/languages/definitions/bat/register.js';
import 'monaco-editor/languages/definitions/yaml/register.js';
import 'monaco-editor/languages/definitions/ini/register.js';
import 'monaco-editor/languages/definitions/sql/register.js';
import 'monaco-editor/languages/definitions/dockerfile/register.js';
import 'monaco-editor/languages/definitions/graphql/register.js';
// JSON gets its language service too (errors underlined, folding, formatting): a worker of
// a few hundred kilobytes, where TypeScript's would weigh megabytes.
import 'monaco-editor/languages/features/json/register.js';
import EditorWorker from 'monaco-editor/editor/editor.worker.js?worker';
import JsonWorker from 'monaco-editor/language/json/json.worker.js?worker';

declare global {
  interface Window {
    MonacoEnvironment?: { getWorker(workerId: string, label: string): Worker };
  }
}

window.MonacoEnvironment = {
  getWorker(_workerId: string, label: string): Worker {
    return label === 'json' ? new JsonWorker() : new EditorWorker();
  },
};

// Languages without a definition of their own borrow the closest one: TOML reads like INI,
// and zsh scripts are shell scripts.
monaco.languages.register({ id: 'toml', extensions: ['.toml'], aliases: ['TOML', 'toml'] });
monaco.languages.setMonarchTokensProvider('toml', {
  defaultToken: '',
  tokenizer: {
    root: [
      [/^\s*\[\[?[^\]]*\]\]?/, 'metatag'],
      [/^\s*[\w.-]+(?=\s*=)/, 'key'],
      [/#.*$/, 'comment'],
      [/"""/, 'string', '@mlstring'],
      [/"([^"\\]|\\.)*"/, 'string'],
      [/'[^']*'/, 'string'],
      [/\b(true|false)\b/, 'keyword'],
      [/[+-]?\d[\d_]*(\.\d+)?([eE][+-]?\d+)?/, 'number'],
    ],
    mlstring: [
      [/"""/, 'string', '@pop'],
      [/./, 'string'],
    ],
  },
});
monaco.languages.register({ id: 'shell', extensions: ['.zsh'] });

monaco.editor.defineTheme('tavrino-dark', {
  base: 'vs-dark',
  inherit: true,
  rules: [],
  colors: {
    'editor.background': '#0d1117',
    'editor.lineHighlightBackground': '#161b22',
    'editorGutter.background': '#0d1117',
    'diffEditor.insertedTextBackground': '#2ea04333',
    'diffEditor.removedTextBackground': '#f8514933',
  },
});
monaco.editor.setTheme('tavrino-dark');

export { monaco };
export type Monaco = typeof monaco;
