// What the window does on its own when the back end speaks, whichever view is in front: at
// start-up it puts back the saved agents and an interrupted squad run; afterwards it follows
// finished tasks (offering a pull request for a good one outside a squad run), counts token
// usage against the cost limit, and reports merge conflicts.
import { useEffect, useRef } from 'react';

import { invoke, listen, type TaskFinishedPayload } from '../bridge';
import { toast } from '../common/toast';
import type { AppState } from '../state/AppContext';
import { autoPrTitle, type AutoPrRequest } from './autoPr';
import type { TokenUsagePayload } from '../state/costLimit';
import { mergeConflictMessage } from './mergeConflict';
import { restoreSavedAgents } from '../state/preferences';
import { atStartup, StartupStage } from '../state/startup';

export interface BackendEventHandlers {
  /** A task outside a squad run ended well and left a diff: offer it as a pull request. */
  onAutoPr: (request: AutoPrRequest) => void;
}

/** Mount once, in the main view; subscribed for as long as it is mounted. */
export function useBackendEvents(app: AppState, handlers: BackendEventHandlers): void {
  // Subscribed once: the listeners read everything that changes through `latest` and these
  // refs, and the setters they call never change.
  const appRef = useRef(app);
  appRef.current = app;
  const handlersRef = useRef(handlers);
  handlersRef.current = handlers;

  useEffect(() => {
    let live = true;
    const { latest, setAgents, setBriefing, setSquad, setFolder, setIsDeploying, recordTokenUsage } = appRef.current;
    atStartup(StartupStage.MainView, () => {
      invoke('get_saved_agents')
        .then((records) => {
          if (live) setAgents(restoreSavedAgents(records, latest.current.folder));
        })
        .catch(() => {});
      invoke('get_active_squad_run')
        .then((run) => {
          if (!live || !run) return;
          // Put the run back in front of the user; it is never resumed by itself.
          if (run.briefing) setBriefing(run.briefing);
          if (run.squad_name) setSquad(run.squad_name);
          if (run.folder) setFolder(run.folder);
          setIsDeploying(false);
        })
        .catch(() => {});
    });

    const onTaskFinished = (payload: TaskFinishedPayload) => {
      if (typeof payload?.id !== 'string') return;
      const id = payload.id;
      const success = payload.success === true;
      const agent = latest.current.agents.find((a) => a.id === id);
      setAgents((list) => list.map((a) => (a.id === id ? { ...a, status: success ? 'done' : 'failed' } : a)));
      if (!success || latest.current.isDeploying) return;
      const target = agent?.folder || latest.current.folder || '.';
      invoke('get_git_diff', { folder: target })
        .then((diff) => {
          if (live && typeof diff === 'string' && diff.trim() !== '') {
            handlersRef.current.onAutoPr({ diff, folder: target, title: autoPrTitle(id) });
          }
        })
        .catch((err) => console.error('get_git_diff failed', err));
    };
    const onTokenUsage = (payload: TokenUsagePayload) => {
      if (!recordTokenUsage(payload)) return;
      invoke('kill_all_agents').catch(() => {});
      toast.error('Custo excedido! Agentes interrompidos.');
    };
    const onMergeConflict = (payload: unknown) => {
      toast.error(mergeConflictMessage(payload), { duration: 8000 });
    };
    const unlisten = [
      listen('task-finished', onTaskFinished),
      listen('token-usage', onTokenUsage),
      listen('merge-conflict', onMergeConflict),
    ];
    return () => {
      live = false;
      for (const off of unlisten) off();
    };
  }, []);
}
