// The Maestro view's rules that need no page: how a request is enriched before it is sent,
// how a model name is cleaned, how dropped paths are typed into the input, and when the cost
// limit blocks sending.
import type { SearchResult } from '../bridge/records';

/** The critic's request of the Arena round; the Maestro's answer follows after a blank line. */
export const ARENA_PROMPT =
  'Analise a resposta anterior criticamente e aponte falhas. Seja direto e como um advogado do diabo.';
/** The wait before the Arena's critic round, so the answer is on screen first. */
export const ARENA_DELAY_MS = 1000;

/** The search query: the text's first five words. */
export function searchQuery(text: string): string {
  return text.trim().split(/\s+/).filter(Boolean).slice(0, 5).join(' ');
}

/** The search results as the context block: a "--- path ---" heading, its snippet below, blocks apart by a blank line. */
export function contextBlock(results: readonly SearchResult[]): string {
  return results.map((r) => `--- ${r.path} ---\n${r.snippet}`).join('\n\n');
}

const HEADING = /^---\s+.+\s+---$/;

/** How many files a context block speaks of: its heading lines, 1 when it has none. */
export function contextFileCount(context: string): number {
  const headings = context.split(/\r?\n/).filter((line) => HEADING.test(line.trim())).length;
  return headings === 0 ? 1 : headings;
}

/** The summary of the context block shown under the input. */
export function contextSummary(context: string): string {
  const n = contextFileCount(context);
  return `RAG Context: ${n} ${n === 1 ? 'file' : 'files'}`;
}

/** The prompt sent: the text, then the injected context, then the pinned files. */
export function composePrompt(text: string, context: string, pinnedFiles: readonly string[]): string {
  let prompt = text;
  if (context) prompt += `\nContexto injetado:\n${context}`;
  if (pinnedFiles.length > 0) prompt += `\n[ARQUIVOS FIXADOS NO CONTEXTO]:\n${pinnedFiles.join('\n')}`;
  return prompt;
}

/** The model asked for: "default" when none, else only ASCII letters, digits, "-", ".", "/" and ":". */
export function cleanModel(model: string): string {
  if (model === '' || model === 'default') return 'default';
  return model.replace(/[^A-Za-z0-9\-./:]/g, '');
}

/** The critic's prompt over the Maestro's answer. */
export function arenaPrompt(answer: string): string {
  return `${ARENA_PROMPT}\n\n${answer}`;
}

/** The folder the back end is given: the project, or "." when none is open. */
export function folderArg(folder: string): string {
  return folder === '' ? '.' : folder;
}

/** Whether the search is given the folder: not when none is open or it is ".". */
export function searchFolder(folder: string): string | undefined {
  return folder === '' || folder === '.' ? undefined : folder;
}

/** A dropped or pasted path as typed into the input: in double quotes when it holds white space. */
export function quoteDropped(path: string): string {
  return /\s/.test(path) ? `"${path}"` : path;
}

/** The input after adding `added` (already joined): after a space when the input is not empty. */
export function appendToInput(input: string, added: string): string {
  if (!added) return input;
  return input ? `${input} ${added}` : added;
}

/** The input after dropping or pasting files with these paths. */
export function appendDropped(input: string, paths: readonly string[]): string {
  return appendToInput(input, paths.map(quoteDropped).join(' '));
}

/** The input after choosing files with the attach button: the paths as they are. */
export function appendChosen(input: string, paths: readonly string[]): string {
  return appendToInput(input, paths.join(' '));
}

/** Sending is blocked only while the limit is on and the total is strictly over it. */
export function budgetExceeded(totalCost: number, costLimit: number, costLimitEnabled: boolean): boolean {
  return costLimitEnabled && totalCost > costLimit;
}

/** Whether `get_git_status` says the working tree has changes: a non-empty list, or a non-blank text. */
export function treeIsDirty(status: unknown): boolean {
  if (Array.isArray(status)) return status.length > 0;
  if (typeof status === 'string') return status.trim() !== '';
  return false;
}

/** The role label shown on a message. */
export type MessageRole = 'user' | 'maestro' | 'critic';

export function messageRole(role: string): MessageRole {
  return role === 'user' || role === 'critic' ? role : 'maestro';
}
