// What a good run leaves behind: indexing, the preview and the graph refresh; none of them
// holds the run up.
import { PREVIEW_PORT, type FlowContext } from './context';

export function followUps(ctx: FlowContext, folder: string): void {
  const { deps } = ctx;
  deps.bridge.invoke('index_workspace', { folder }).catch((err) => console.error('Erro ao indexar workspace:', err));
  deps.bridge
    .invoke('detect_workspace_server', { folder })
    .then(async (info) => {
      if (info?.has_index_html !== true || info.is_server_running !== false) return;
      const port = await deps.bridge.invoke('start_preview_server', { folder, preferredPort: PREVIEW_PORT });
      if (port) ctx.announceDevServer(port);
    })
    .catch((err) => console.error('Falha ao iniciar preview após o squad:', err));
  if (deps.getState().autoGraphify) {
    deps.bridge
      .invoke('run_graphify', { folder })
      .then((result) => {
        if (result?.success) deps.toast.success(`Grafo Graphify atualizado (${result.nodes_count} nós).`);
      })
      .catch((err) => console.error('Falha ao atualizar grafo Graphify:', err));
  }
}
