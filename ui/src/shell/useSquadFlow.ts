// The squad flow bound to the application state: one flow for the whole window (the header,
// every cockpit and the review dialog share it), reading the state of the latest render.
import { useMemo, useRef, useState } from 'react';

import { pageBridge } from '../bridge/pageBridge';
import { pickFolder } from '../dialogs';
import { useAppContext, type AppState } from '../state/AppContext';
import { notify } from '../common/notify';
import { storage } from '../common/storage';
import { toast } from '../common/toast';
import { createSquadFlow, type SquadFlowDeps, type SquadProgress, type SquadReview } from '../squads/squadFlow';

export interface SquadFlowHandle {
  /** The cockpit's Deploy (both arguments optional) and the pilot's dispatch requests. */
  deploy: (squadName?: string, briefing?: string) => Promise<void>;
  /** "Parar Squad" in the header and the cockpit. */
  abort: () => Promise<void>;
  /** For the Deploy button: "Fase <current> de <total> · [roles]". */
  progress: SquadProgress | null;
  /** For the diff review dialog; null while it is closed. */
  review: SquadReview | null;
  /** True from a deploy's start until its run has completely ended. */
  isRunning: () => boolean;
}

/** Mount once, in the main view, inside `AppProvider`. */
export function useSquadFlow(): SquadFlowHandle {
  const app = useAppContext();
  const latest = useRef<AppState>(app);
  latest.current = app;
  const [progress, setProgress] = useState<SquadProgress | null>(null);
  const [review, setReview] = useState<SquadReview | null>(null);

  const flow = useMemo(() => {
    const a = () => latest.current;
    const deps: SquadFlowDeps = {
      bridge: pageBridge,
      getState: () => {
        const s = a();
        return {
          folder: s.folder,
          squads: s.squads,
          squad: s.squad,
          briefing: s.briefing,
          model: s.model,
          selectedEffort: s.selectedEffort,
          totalCost: s.totalCost,
          costLimit: s.costLimit,
          costLimitEnabled: s.costLimitEnabled,
          interactiveQualityGate: s.interactiveQualityGate,
          notificationsEnabled: s.notificationsEnabled,
          autoGraphify: s.autoGraphify,
        };
      },
      setFolder: (folder) => a().setFolder(folder),
      setAgents: (update) => a().setAgents(update),
      setIsDeploying: (deploying) => a().setIsDeploying(deploying),
      setProgress,
      setReview,
      setInteractiveQualityGate: (on) => a().setInteractiveQualityGate(on),
      resetCostTracking: () => a().resetCostTracking(),
      toast,
      notify,
      pickFolder,
      storage,
    };
    return createSquadFlow(deps);
  }, []);

  return { deploy: flow.deploy, abort: flow.abort, progress, review, isRunning: flow.isRunning };
}
