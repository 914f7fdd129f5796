// The preview view's rules: the frame's address, the browser link, the badge, and which
// projects start their server as soon as the view is shown.
import type { WorkspaceServerDetection } from '../bridge/records';
import { previewPath } from '../cockpit/preview';

export const FALLBACK_FRAME_PORT = 3000;

/** The port as the frame uses it: the leading integer, clamped to 1..65535; 3000 without one. */
export function framePort(port: string): number {
  const n = Number.parseInt(port.trim(), 10);
  if (Number.isNaN(n)) return FALLBACK_FRAME_PORT;
  return Math.min(65535, Math.max(1, n));
}

/** Only letters, digits, "_", "-", "/" and ".", with a leading "/". */
export function cleanFramePath(path: string): string {
  return previewPath(path.replace(/[^\p{L}\p{Nd}_\-/.]/gu, ''));
}

/** What the frame shows: always a page of localhost, whatever was typed. */
export function frameUrl(port: string, path: string): string {
  return `http://localhost:${framePort(port)}${cleanFramePath(path)}`;
}

/**
 * The address opened in the user's browser: the path as typed (a query string stays), on
 * the frame's port, so that no text in the port can name another host.
 */
export function browserUrl(port: string, path: string): string {
  return `http://localhost:${framePort(port)}${previewPath(path)}`;
}

export function badgeText(active: boolean, port: string, projectType: string | null | undefined): string {
  if (!active) return 'Servidor Inativo';
  const known = projectType && projectType !== 'unknown';
  return known ? `Servidor Ativo (${port} · ${projectType})` : `Servidor Ativo (${port})`;
}

/** A project whose preview starts by itself: an index.html, or Vite/Next.js with a dev script. */
export function startsByItself(info: Pick<WorkspaceServerDetection, 'has_index_html' | 'project_type' | 'package_scripts'>): boolean {
  if (info.has_index_html) return true;
  return (info.project_type === 'next' || info.project_type === 'vite') && info.package_scripts.includes('dev');
}

export type DeviceWidth = 'desktop' | 'tablet' | 'mobile';

export const DEVICES: readonly { id: DeviceWidth; label: string; title: string; width: string }[] = [
  { id: 'desktop', label: 'Desktop', title: 'Desktop (100%)', width: '100%' },
  { id: 'tablet', label: 'Tablet', title: 'Tablet (768px)', width: '768px' },
  { id: 'mobile', label: 'Mobile', title: 'Mobile (375px)', width: '375px' },
];

export const PORT_CHOICES: readonly { port: string; label: string }[] = [
  { port: '5173', label: '5173 (Vite)' },
  { port: '3000', label: '3000 (Next/Node)' },
  { port: '8080', label: '8080 (Web/API)' },
  { port: '4173', label: '4173 (Vite Preview)' },
];
