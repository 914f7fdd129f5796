// A merge conflict arrives as one text: the branch, a colon, the conflicting files.

export interface MergeConflict {
  branch: string;
  files: string;
}

export function splitMergeConflict(payload: unknown): MergeConflict {
  const text = typeof payload === 'string' ? payload : payload == null ? '' : String(payload);
  const colon = text.indexOf(':');
  const branch = (colon < 0 ? text : text.slice(0, colon)).trim();
  const files = colon < 0 ? '' : text.slice(colon + 1).trim();
  return { branch: branch || 'squad', files: files || 'verifique o log' };
}

export function mergeConflictMessage(payload: unknown): string {
  const { branch, files } = splitMergeConflict(payload);
  return `Conflito de Git Merge na branch ${branch}!\nArquivos: ${files}`;
}
