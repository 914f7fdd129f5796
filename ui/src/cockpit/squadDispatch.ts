// The pilot hands work to a squad by writing a small JSON file into the project:
// `{ squad, briefing, status: "pending", timestamp }`. The cockpit in front reads it every
// second and acts on each request once; what to do with one reading is decided here,
// apart from the timer and the file commands.

/** Relative to the project folder. */
export const DISPATCH_FILE = '.tavrino/squad_dispatch.json';
export const DISPATCH_POLL_MS = 1000;
/** How long the "delegated" notice stays. */
export const DISPATCH_TOAST_MS = 4000;

/** The file's path as the file commands take it (with the folder as their root). */
export function dispatchFilePath(folder: string): string {
  return `${folder}/${DISPATCH_FILE}`;
}

export type DispatchDecision =
  /** Nothing to do: not a request, not pending, or already handled. */
  | { action: 'ignore' }
  /** A new request while a squad is deploying: left in the file for a later reading. */
  | { action: 'wait' }
  | {
      action: 'dispatch';
      /** Remember it: the same timestamp is never dispatched again by this cockpit. */
      timestamp: string;
      /** The squad named by the request; null keeps the selected one. */
      squad: string | null;
      briefing: string;
      /** The file rewritten with `status` "dispatched", indented by 2 spaces. */
      contents: string;
    };

const IGNORE: DispatchDecision = { action: 'ignore' };
const WAIT: DispatchDecision = { action: 'wait' };

/** The timestamp as a key, or null when the request has none worth the name. */
function timestampKey(value: unknown): string | null {
  if (typeof value === 'number') return Number.isFinite(value) ? String(value) : null;
  if (typeof value === 'string') return value.trim() !== '' ? value : null;
  return null;
}

/**
 * What to do with the file's text, given the last timestamp this cockpit handled (null for
 * none yet) and whether a squad is deploying right now.
 */
export function decideDispatch(text: string, lastTimestamp: string | null, deploying: boolean): DispatchDecision {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return IGNORE;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return IGNORE;
  const request = value as Record<string, unknown>;
  if (request.status !== 'pending') return IGNORE;
  const timestamp = timestampKey(request.timestamp);
  if (timestamp === null || timestamp === lastTimestamp) return IGNORE;
  if (deploying) return WAIT;
  return {
    action: 'dispatch',
    timestamp,
    squad: typeof request.squad === 'string' && request.squad.trim() !== '' ? request.squad : null,
    briefing: typeof request.briefing === 'string' ? request.briefing : '',
    contents: JSON.stringify({ ...request, status: 'dispatched' }, null, 2),
  };
}

/** The notice shown when a request is handed to the squad flow. */
export function dispatchToast(squad: string): string {
  return `🪖 PILOTO delegou tarefa para o squad "${squad}"!`;
}
