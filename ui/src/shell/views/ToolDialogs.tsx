import { Overlay } from '../Overlay';
import { PlugIcon } from '../../common/icons';
import { PendingView } from './PendingView';

export function McpManager({ onClose }: { onClose: () => void }) {
  return (
    <Overlay onClose={onClose} className="tool-dialog" label="MCP" testId="mcp-manager">
      <div className="overlay-head">
        <h2>MCP</h2>
        <button type="button" className="icon-btn" onClick={onClose} aria-label="Fechar">
          ✕
        </button>
      </div>
      <PendingView icon={<PlugIcon size={30} />} title="Gerenciador MCP" purpose="Servidores MCP do projeto (.claude.json)." />
    </Overlay>
  );
}
