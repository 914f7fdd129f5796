// The graph tab as the shell mounts it: the view over the application state's folder; a
// file chosen in it opens in the editor.
import { useCallback } from 'react';

import { GraphView } from '../../graph/GraphView';
import { useAppContext } from '../../state/AppContext';

export default function GraphTab() {
  const { folder, setFolder, setSelectedFile, setActiveTab } = useAppContext();
  const openFile = useCallback(
    (path: string) => {
      setSelectedFile(path);
      setActiveTab('editor');
    },
    [setSelectedFile, setActiveTab],
  );
  return <GraphView folder={folder} onChooseFolder={setFolder} onOpenFile={openFile} />;
}
