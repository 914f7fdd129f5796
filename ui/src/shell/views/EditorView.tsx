import { useAppContext } from '../../state/AppContext';
import { CodeIcon } from '../../common/icons';
import { lastSegment } from '../projects';
import { displayPath } from '../snippet';
import { PendingView } from './PendingView';

export default function EditorView() {
  const { selectedFile, pinnedFiles, folder } = useAppContext();
  return (
    <PendingView icon={<CodeIcon size={30} />} title="Editor" purpose="Explorador de arquivos e editor de código do projeto." testId="editor-view">
      {selectedFile ? (
        <div className="selected-file" data-testid="editor-selected-file" data-path={selectedFile}>
          <span className="selected-name">{lastSegment(selectedFile) || selectedFile}</span>
          <span className="selected-path mono">{selectedFile}</span>
        </div>
      ) : (
        <p className="pending-hint">Nenhum arquivo selecionado. Use Ctrl+P ou Ctrl+Shift+F para encontrar um arquivo.</p>
      )}
      {pinnedFiles.length > 0 && (
        <div className="pinned">
          <span className="pinned-title">Arquivos fixados</span>
          <ul>
            {pinnedFiles.map((p) => (
              <li key={p} className="mono">
                {displayPath(p, folder)}
              </li>
            ))}
          </ul>
        </div>
      )}
    </PendingView>
  );
}
