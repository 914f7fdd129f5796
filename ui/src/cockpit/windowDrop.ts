// Files dropped anywhere on the window while a cockpit is in front: where they go, and
// what the drop tells about them.
//
// A web page is never told where a dropped file lives: the drop carries File objects with
// their names only. Some hosts add more, and the richest thing available is used: a
// `text/uri-list` of file: addresses (what a GTK file manager offers), then a `path` on the
// File object (desktop shells that add one), then the bare name.
import { droppedFilePath } from './dropPaths';
import { PILOT_PANE_ID } from './gridLayout';

/** The part of a drop's DataTransfer read here. */
export interface DropData {
  readonly files: ArrayLike<File>;
  getData(format: string): string;
}

/** The local paths of the file: addresses in a `text/uri-list`; other addresses are skipped. */
export function fileUriPaths(uriList: string): string[] {
  const paths: string[] = [];
  for (const raw of uriList.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    let url: URL;
    try {
      url = new URL(line);
    } catch {
      continue;
    }
    if (url.protocol !== 'file:' || (url.hostname !== '' && url.hostname !== 'localhost')) continue;
    let path: string;
    try {
      path = decodeURIComponent(url.pathname);
    } catch {
      continue;
    }
    // file:///C:/dir/a.txt names C:/dir/a.txt.
    paths.push(/^\/[A-Za-z]:[\\/]/.test(path) ? path.slice(1) : path);
  }
  return paths;
}

/** The dropped files as paths where the host gives them, else as names. */
export function droppedPaths(data: DropData): string[] {
  const files = Array.from(data.files);
  let uris: string[] = [];
  try {
    uris = fileUriPaths(data.getData('text/uri-list'));
  } catch {
    // A browser may refuse to read the list during the drop; the files remain.
  }
  // The list only counts when it speaks of the same files.
  if (uris.length > 0 && (files.length === 0 || uris.length === files.length)) return uris;
  return files.map(droppedFilePath);
}

/** Where on the page a drop landed. */
export interface DropPlace {
  /** Inside the squad briefing input. */
  inBriefing: boolean;
  /** The process tag of the pane under the pointer (`piloto` while a pane has no id); null outside panes. */
  paneTag: string | null;
}

export type DropTarget = { kind: 'briefing' } | { kind: 'terminal'; id: string };

/**
 * The briefing when the drop is on it; else the pane under the pointer when it runs a
 * process; else the pilot; and the briefing again when no pilot is running.
 */
export function dropTarget(place: DropPlace, pilotId: string): DropTarget {
  if (place.inBriefing) return { kind: 'briefing' };
  if (place.paneTag && place.paneTag !== PILOT_PANE_ID) return { kind: 'terminal', id: place.paneTag };
  if (pilotId) return { kind: 'terminal', id: pilotId };
  return { kind: 'briefing' };
}

/** The briefing input: the one whose placeholder speaks of the briefing. */
export const BRIEFING_SELECTOR = 'input[placeholder*="Briefing"]';

/** Reads the place of a drop from the element under the pointer. */
export function dropPlaceOf(element: Element | null): DropPlace {
  if (!element) return { inBriefing: false, paneTag: null };
  const inBriefing = element.closest(BRIEFING_SELECTOR) !== null;
  // The tag sits on the terminal; a drop on the pane's header counts for its terminal too.
  const tagged =
    element.closest('[data-agent-id]') ?? element.closest('.ck-pane')?.querySelector('[data-agent-id]') ?? null;
  return { inBriefing, paneTag: tagged?.getAttribute('data-agent-id') ?? null };
}
