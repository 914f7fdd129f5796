// A squad run, from the briefing to the last phase: one branch for the run, one back-end
// task per member, the members of a level side by side, each phase's results threaded into
// the next phase's prompts, an optional human review of every phase's diff, the cost limit,
// and the run's records. The back end owns branches, worktrees, task execution and records;
// everything the run decides lives here. Nothing in this module knows React: the owner
// hands in the bridge, its state and its services, and shows what the run publishes.
//
// The parts live in ./flow, over one context (the owner's services and the flow's
// switches) and one run state: member.ts (one member's task), levels.ts (the levels and
// their review), followUps.ts, deploy.ts and abort.ts.
import type { SquadFlow, SquadFlowDeps } from './flowTypes';
import { abort } from './flow/abort';
import { createFlowContext } from './flow/context';
import { deploy } from './flow/deploy';

export type {
  NotifySound,
  ReviewDecision,
  SquadAgent,
  SquadAgentStatus,
  SquadFlow,
  SquadFlowDeps,
  SquadFlowState,
  SquadProgress,
  SquadReview,
  SquadToast,
  Unlisten,
} from './flowTypes';
export { DEVSERVER_EVENT, DISPATCH_FILE, dispatchFilePath, newTaskId, randomBase36, TEST_CMD_KEY } from './flow/context';

export function createSquadFlow(deps: SquadFlowDeps): SquadFlow {
  const ctx = createFlowContext(deps);
  return {
    deploy: (squadName, briefing) => deploy(ctx, squadName, briefing),
    abort: () => abort(ctx),
    isRunning: () => ctx.switches.running,
  };
}
