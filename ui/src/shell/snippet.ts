// Search snippets mark their matches with <b> and </b>; the rest is file text, which is
// shown as text and never parsed as markup.

export interface SnippetPart {
  text: string;
  match: boolean;
}

export function splitSnippet(snippet: string): SnippetPart[] {
  const parts: SnippetPart[] = [];
  let match = false;
  for (const piece of snippet.split(/(<b>|<\/b>)/)) {
    if (piece === '<b>') match = true;
    else if (piece === '</b>') match = false;
    else if (piece !== '') parts.push({ text: piece, match });
  }
  return parts;
}

/** A path for display: relative to the workspace when it lies inside it. */
export function displayPath(path: string, folder: string): string {
  if (!folder) return path;
  const base = folder.replace(/[\\/]+$/, '');
  if (path.startsWith(base) && (path[base.length] === '/' || path[base.length] === '\\')) return path.slice(base.length + 1);
  return path;
}
