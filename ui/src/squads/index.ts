// Squads: the built-in and user squad definitions, the run of a squad (deploy and abort),
// and the builder, guide and review dialogs, for the shell to mount.
export {
  emptyDraft,
  parseDependsOn,
  parsePhaseInput,
  shownPhase,
  validateSquadDraft,
  type BuilderResult,
  type MemberDraft,
} from './builderRules';
export { DiffReviewDialog, SquadReviewDialog, type DiffReviewDialogProps } from './DiffReviewDialog';
export { diffLines, languageOf, rebuildSides, splitDiffFiles, tableRows, type DiffFile } from './diffReview';
export { agentCountLabel, guideEntries, squadDescription, squadIcon, type GuideEntry, type SquadIconName } from './guideInfo';
export {
  cleanModel,
  composeMemberPrompt,
  failureReasonText,
  memberFailedMessage,
  phaseSummary,
  summarizeLog,
  tokenWarningMessage,
} from './memberText';
export { cycleMessage, memberLevels, missingDependencyMessage, phaseLevels, type PhaseLevel } from './phaseLevels';
export { SquadBuilder, type BuilderToast, type SquadBuilderProps } from './SquadBuilder';
export {
  createSquadFlow,
  DEVSERVER_EVENT,
  DISPATCH_FILE,
  TEST_CMD_KEY,
  type NotifySound,
  type ReviewDecision,
  type SquadAgent,
  type SquadAgentStatus,
  type SquadFlow,
  type SquadFlowDeps,
  type SquadFlowState,
  type SquadProgress,
  type SquadReview,
  type SquadToast,
} from './squadFlow';
export { SquadGuide, type SquadGuideProps } from './SquadGuide';
export { SquadIcon } from './SquadIcon';
export { applyImport, exportFileName, exportText, parseSquadsFile, type ImportResult } from './squadsFile';
export {
  builtinSquadsMap,
  isBuiltinSquadName,
  isValidMember,
  LEGACY_TEMPLATE_IDS,
  mergeSquads,
  mergeStoredSquads,
  readSquadsMap,
  SQUADS_STORAGE_KEY,
  squadMembersFor,
  withSquad,
  writeSquadsMap,
  type SquadStore,
} from './storedSquads';
export {
  BUILTIN_SQUADS,
  CUSTOM_SQUAD_DESCRIPTION,
  DEFAULT_SQUAD,
  type SquadMember,
  type SquadsMap,
  type SquadTemplate,
} from './templates';
