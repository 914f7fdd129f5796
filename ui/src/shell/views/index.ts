// Where the shell finds each view. The heavy ones are loaded on demand, each in a chunk of
// its own, so that the first paint needs only the shell.
import { lazy } from 'react';

export { CockpitView } from '../../cockpit/CockpitView';

export const EditorView = lazy(() => import('./EditorView'));
export const MaestroView = lazy(() => import('./MaestroView'));
export const GraphView = lazy(() => import('./GraphView'));
export const HistoryView = lazy(() => import('./HistoryView'));
export const OfficeView = lazy(() => import('./OfficeView'));
export const ConfigView = lazy(() => import('./ConfigView'));
export const McpManager = lazy(() => import('./ToolDialogs'));
