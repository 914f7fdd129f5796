// The embedded preview's address: a port on localhost and a path.

export const DEFAULT_PREVIEW_PORT = '5173';
export const DEFAULT_PREVIEW_PATH = '/';

/** The port typed in the form, when it is an integer from 1 to 65535 written plainly; else 5173. */
export function previewPort(input: string): string {
  const trimmed = input.trim();
  const port = Number(trimmed);
  if (Number.isInteger(port) && port >= 1 && port <= 65535 && String(port) === trimmed) return trimmed;
  return DEFAULT_PREVIEW_PORT;
}

/** The path with a leading "/" (added when missing). */
export function previewPath(path: string): string {
  return path.startsWith('/') ? path : `/${path}`;
}

/**
 * The frame's address. Only ever a page of localhost: the port is checked again here, and a
 * path that would move the address elsewhere falls back to the root.
 */
export function previewUrl(port: string, path: string): string {
  const safePort = previewPort(port);
  const url = `http://localhost:${safePort}${previewPath(path)}`;
  try {
    const parsed = new URL(url);
    if (parsed.hostname === 'localhost' && parsed.port === (safePort === '80' ? '' : safePort)) return url;
  } catch {
    // falls through to the root
  }
  return `http://localhost:${safePort}/`;
}
