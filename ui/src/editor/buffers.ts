// Unsaved texts of tabs whose editor went away: the view is unmounted whenever another tab
// of the window is shown, or its folder changes, and an edit must not be lost for that. The
// texts live as long as the page; they are handed back when the tab is opened again.
import type { FileStat } from '../bridge/records';

export interface UnsavedText {
  /** The text last read from or saved to disk. */
  saved: string;
  /** The text in the editor. */
  text: string;
  /** The file's stamp when `saved` was read or written. */
  stamp: FileStat | null;
}

const unsaved = new Map<string, UnsavedText>();
const key = (folder: string, path: string) => `${folder}\u0000${path}`;

export function keepUnsaved(folder: string, path: string, buffer: UnsavedText): void {
  unsaved.set(key(folder, path), buffer);
}

/** The unsaved text of that tab, removed from the keep. */
export function takeUnsaved(folder: string, path: string): UnsavedText | undefined {
  const k = key(folder, path);
  const buffer = unsaved.get(k);
  unsaved.delete(k);
  return buffer;
}

export function dropUnsaved(folder: string, path: string): void {
  unsaved.delete(key(folder, path));
}

// The shown editor's own tabs, which hold their edits in its models until it goes.
let liveEdits: () => boolean = () => false;

/** Tells what the shown editor holds unsaved; the returned function stops it. */
export function watchLiveEdits(probe: () => boolean): () => void {
  liveEdits = probe;
  return () => {
    if (liveEdits === probe) liveEdits = () => false;
  };
}

// Reloading or closing the page would lose every edit not yet on disk: the browser asks first.
if (typeof window !== 'undefined') {
  window.addEventListener('beforeunload', (event) => {
    if (unsaved.size === 0 && !liveEdits()) return;
    event.preventDefault();
    // Older engines (WebKitGTK among them) ask only when a value is set.
    event.returnValue = '';
  });
}
