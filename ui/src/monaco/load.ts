// The one way into the editor component: a dynamic import, so that it is a chunk of its own
// fetched the first time an editor or a diff is shown, and only once.
import type { Monaco } from './monaco';

export type { Monaco };

let loading: Promise<Monaco> | null = null;

export function loadMonaco(): Promise<Monaco> {
  if (!loading) {
    const attempt: Promise<Monaco> = import('./monaco').then(
      (m) => m.monaco,
      (err: unknown) => {
        // A failed fetch (the back end restarting, say) is tried again next time.
        if (loading === attempt) loading = null;
        throw err;
      },
    );
    loading = attempt;
  }
  return loading;
}

/** The editor's options shared by every view: dark, no minimap, resized with its box. */
export const BASE_OPTIONS = {
  theme: 'tavrino-dark',
  minimap: { enabled: false },
  automaticLayout: true,
  fontSize: 13,
  fontFamily: "'JetBrains Mono', 'Fira Code', 'DejaVu Sans Mono', monospace",
  scrollBeyondLastLine: false,
} as const;
