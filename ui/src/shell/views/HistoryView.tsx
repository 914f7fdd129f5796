// The history tab as the shell mounts it: the view over the project in front and the real
// bridge; reloading a run puts its briefing, squad and folder into the cockpit.
import { useCallback } from 'react';

import { pageBridge } from '../../bridge/pageBridge';
import type { SquadRun } from '../../bridge/records';
import { HistoryView } from '../../history/HistoryView';
import { useAppContext } from '../../state/AppContext';

export default function HistoryTab() {
  const { folder, setBriefing, setSquad, setFolder, setActiveTab } = useAppContext();
  const loadInCockpit = useCallback(
    (run: SquadRun) => {
      setBriefing(run.briefing);
      setSquad(run.squad_name);
      if (run.folder.trim() !== '' && run.folder !== '.') setFolder(run.folder);
      setActiveTab('cockpit');
    },
    [setBriefing, setSquad, setFolder, setActiveTab],
  );
  return <HistoryView bridge={pageBridge} folder={folder} onLoadInCockpit={loadInCockpit} />;
}
