// The editor tab as the shell mounts it: the editor over the application state's folder and
// the file chosen in the search overlays or the graph.
import { useCallback } from 'react';

import EditorView from '../../editor/EditorView';
import { useAppContext } from '../../state/AppContext';

export default function EditorTab() {
  const { folder, selectedFile, setSelectedFile } = useAppContext();
  const opened = useCallback(() => setSelectedFile(''), [setSelectedFile]);
  return <EditorView folder={folder} selectedFile={selectedFile} onSelectedFileOpened={opened} />;
}
