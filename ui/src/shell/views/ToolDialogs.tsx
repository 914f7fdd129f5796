// The MCP manager as the shell opens it, over the application state's folder.
import { McpManager as Manager } from '../../config/McpManager';
import { useAppContext } from '../../state/AppContext';

export default function McpManager({ onClose }: { onClose: () => void }) {
  const { folder } = useAppContext();
  return <Manager folder={folder} onClose={onClose} />;
}
