// The cockpit's terminal panes, grid, preview and their rules, for the shell to mount.
export { ActivityView, type ActivityViewProps } from './ActivityView';
export { filterActivities, parseActivities, partitionActivities, type ActivityItem, type ActivityType } from './activity';
export { ConfirmCloseAgent, type ConfirmCloseAgentProps } from './ConfirmCloseAgent';
export { appendToBriefing, droppedFilePath, quoteForTerminal, terminalDropText } from './dropPaths';
export { ExtraPaneView, type ExtraPaneViewProps } from './ExtraPaneView';
export { extraPanesKey, loadExtraPanes, newExtraPane, saveExtraPanes, type ExtraPane } from './extraPanes';
export { canAddExtraPane, MAX_AGENT_PANES, PILOT_PANE_ID, planGrid, squadFits } from './gridLayout';
export { InteractiveTerminal, type InteractiveTerminalProps } from './InteractiveTerminal';
export { PaneGrid, type GridPane, type PaneGridProps } from './PaneGrid';
export { PilotPane, type PilotPaneProps } from './PilotPane';
export * from './prefs';
export { DEFAULT_PREVIEW_PATH, DEFAULT_PREVIEW_PORT, previewPort, previewUrl } from './preview';
export { PreviewPanel, type PreviewPanelProps } from './PreviewPanel';
export { TaskPane, type TaskPaneProps } from './TaskPane';
export type { TaskStatus } from './taskFeed';
export type { CockpitAgent, CockpitToast, ToastKind } from './types';
import './cockpit.css';
